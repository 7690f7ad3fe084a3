// Where a local terminal's output is handled: its reads, its emits and the scrollback hand-off all
// run on the one executor the command chose for it (a connection loop), in the order read, and
// none of them on the workers that run the command itself.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pty/manager.hpp"
#include "runtime/runtime.hpp"

namespace quorv::pty {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::string emitted;
    std::string kept;
    std::promise<void> exited;
    bool scrollback_fails = false;
};

// The terminal's events and its scrollback hand-off, recorded with the thread each ran on.
TerminalEnv recording_env(runtime::Runtime& rt, Seen& seen) {
    TerminalEnv env;
    env.executor = rt.executor();
    env.output_executor = rt.connection_loop();
    env.output = [&seen](std::string_view, std::string_view text) -> Status {
        std::lock_guard lock(seen.mutex);
        seen.threads.push_back(std::this_thread::get_id());
        seen.emitted += text;
        return ok_status();
    };
    env.scrollback = [&seen](std::string_view id, std::string_view text) {
        std::lock_guard lock(seen.mutex);
        seen.threads.push_back(std::this_thread::get_id());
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

TEST(PtyOutputThread, ReadsEmitsAndTheScrollbackRunOnTheChosenLoop) {
    runtime::Runtime rt(4, 1);
    Seen seen;
    TerminalEnv env = recording_env(rt, seen);
    const std::thread::id loop_thread =
        boost::asio::post(env.output_executor,
                          boost::asio::use_future([] { return std::this_thread::get_id(); }))
            .get();
    PtyRegistry registry;
    run_to_its_end(registry, "t1", env, seen);
    if (::testing::Test::HasFatalFailure()) return;

    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.emitted, "onetwo");
    std::string expected_kept;
    for (std::size_t at = 0; at < seen.kept.size();) {
        const auto end = seen.kept.find(';', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(seen.kept.substr(at, 3), "t1:") << "each piece is kept under the terminal's id";
        expected_kept += seen.kept.substr(at + 3, end - at - 3);
        at = end + 1;
    }
    EXPECT_EQ(expected_kept, "onetwo") << "the scrollback gets every piece, in the order read";
    ASSERT_FALSE(seen.threads.empty());
    for (const std::thread::id thread : seen.threads) EXPECT_EQ(thread, loop_thread);
    (void)close_local_pty(registry, "t1");
}

// The scrollback is a copy for the assistant: a hand-off that fails loses its piece, never the
// terminal's own output or its end.
TEST(PtyOutputThread, AFailingScrollbackHandOffLeavesTheOutputWhole) {
    runtime::Runtime rt(4, 1);
    Seen seen;
    seen.scrollback_fails = true;
    TerminalEnv env = recording_env(rt, seen);
    PtyRegistry registry;
    run_to_its_end(registry, "t2", env, seen);
    if (::testing::Test::HasFatalFailure()) return;
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.emitted, "onetwo");
    EXPECT_EQ(seen.kept, "");
    (void)close_local_pty(registry, "t2");
}

}  // namespace
}  // namespace quorv::pty
