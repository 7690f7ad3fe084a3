// A local terminal's scrollback hand-off (the assistant's copy of a shared terminal): it gets every
// piece the terminal emits, under the terminal's id and in the order read, and a hand-off that
// fails costs its piece only, never the terminal's own output.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "pty/manager.hpp"
#include "runtime/runtime.hpp"

namespace quorv::pty {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::mutex mutex;
    std::string emitted;
    std::string kept;
    std::promise<void> exited;
    bool scrollback_fails = false;
};

// The terminal's events and its scrollback hand-off, recorded.
TerminalEnv recording_env(runtime::Runtime& rt, Seen& seen) {
    TerminalEnv env;
    env.executor = rt.executor();
    env.output = [&seen](std::string_view, std::string_view text) -> Status {
        std::lock_guard lock(seen.mutex);
        seen.emitted += text;
        return ok_status();
    };
    env.scrollback = [&seen](std::string_view id, std::string_view text) {
        std::lock_guard lock(seen.mutex);
        if (seen.scrollback_fails) throw std::runtime_error("the assistant's copy failed");
        seen.kept += std::string(id) + ":" + std::string(text) + ";";
    };
    env.events = [&seen](std::string_view, std::string) -> Status {
        seen.exited.set_value();
        return ok_status();
    };
    return env;
}

constexpr const char* kProgram = "stty -opost; printf one; sleep 0.1; printf two";

// Starts the program as terminal `id` and waits for its output's end.
void run_to_its_end(PtyRegistry& registry, const std::string& id, const TerminalEnv& env, Seen& seen) {
    auto exited = seen.exited.get_future();
    auto spawned = spawn_local_pty(registry, id, std::string("/bin/sh"), {"-c", kProgram}, 80, 24, env);
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    ASSERT_EQ(exited.wait_for(20s), std::future_status::ready) << "the terminal's output ended";
}

// A runtime, a registry and the recorded events of one terminal started in it.
class PtyScrollbackTap : public ::testing::Test {
  protected:
    // Runs the program as terminal `id` to the end of its output.
    void run(const std::string& id) {
        id_ = id;
        run_to_its_end(registry_, id_, env_, seen_);
    }
    void TearDown() override {
        if (!id_.empty()) (void)close_local_pty(registry_, id_);
    }

    runtime::Runtime rt_{4, 1};
    Seen seen_;
    TerminalEnv env_ = recording_env(rt_, seen_);
    PtyRegistry registry_;
    std::string id_;
};

TEST_F(PtyScrollbackTap, KeepsEveryPieceInOrderUnderTheTerminalsId) {
    run("t1");
    if (HasFatalFailure()) return;

    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.emitted, "onetwo");
    std::string expected_kept;
    for (std::size_t at = 0; at < seen_.kept.size();) {
        const auto end = seen_.kept.find(';', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(seen_.kept.substr(at, 3), "t1:") << "each piece is kept under the terminal's id";
        expected_kept += seen_.kept.substr(at + 3, end - at - 3);
        at = end + 1;
    }
    EXPECT_EQ(expected_kept, "onetwo") << "the scrollback gets every piece, in the order read";
}

// The scrollback is a copy for the assistant: a hand-off that fails loses its piece, never the
// terminal's own output or its end.
TEST_F(PtyScrollbackTap, AFailingHandOffLeavesTheOutputWhole) {
    seen_.scrollback_fails = true;
    run("t2");
    if (HasFatalFailure()) return;
    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.emitted, "onetwo");
    EXPECT_EQ(seen_.kept, "");
}

}  // namespace
}  // namespace quorv::pty
