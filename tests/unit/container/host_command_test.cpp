// Commands on this machine: output of both streams read together, input, exit codes, invalid UTF-8,
// the deadline that leaves the command running and reaped, a cancelled call that kills it and its
// children, and the wording of a failed command.
#include "container/host_command.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/runtime.hpp"

namespace quorv::container {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class LocalCommandTest : public ::testing::Test {
  protected:
    Result<HostOutput> run(const std::string& command, std::optional<std::string> input = std::nullopt,
                           std::uint64_t limit = 60) {
        auto wrapped = [](asio::awaitable<Result<HostOutput>> inner)
            -> asio::awaitable<std::optional<Result<HostOutput>>> { co_return co_await std::move(inner); };
        return *asio::co_spawn(rt_.executor(),
                               wrapped(run_local_command("PATH=/usr/bin:/bin; " + command, input, limit)),
                               asio::use_future)
                    .get();
    }

    static bool eventually(const std::function<bool()>& ready) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    runtime::Runtime rt_{2, 2};
};

TEST_F(LocalCommandTest, GivesBothStreamsAndTheExitCode) {
    struct Case {
        std::string command;
        std::optional<std::string> input;
        std::string out;
        std::string err;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {"true", std::nullopt, "", "", 0},
        {"printf 'out\\n'; printf 'err\\n' >&2; exit 3", std::nullopt, "out\n", "err\n", 3},
        {"printf 'a\\377b'", std::nullopt,
         "a\xEF\xBF\xBD"
         "b",
         "", 0},
        {"cat; echo; cat >&2", std::string("fed in"), "fed in\n", "", 0},
        {"cat", std::nullopt, "", "", 0},
        {"kill -TERM $$", std::nullopt, "", "", 128 + 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto output = run(c.command, c.input);
        ASSERT_TRUE(output.ok()) << output.message();
        EXPECT_EQ(output->stdout_text, c.out);
        EXPECT_EQ(output->stderr_text, c.err);
        EXPECT_EQ(output->exit_code, c.code);
    }
}

TEST_F(LocalCommandTest, ReadsBothStreamsTogetherSoNeitherFillsUp) {
    // Each stream gets far more than a pipe holds, in turns: reading one to its end first would stall.
    auto output =
        run("for i in 1 2 3 4; do head -c 262144 /dev/zero | tr '\\0' o; head -c 262144 /dev/zero | "
            "tr '\\0' e >&2; done",
            std::nullopt);
    ASSERT_TRUE(output.ok()) << output.message();
    EXPECT_EQ(output->stdout_text, std::string(4 * 262144, 'o'));
    EXPECT_EQ(output->stderr_text, std::string(4 * 262144, 'e'));

    // A big input that the command reads while it writes.
    const std::string input(2 * 1024 * 1024, 'x');
    auto echoed = run("cat", input);
    ASSERT_TRUE(echoed.ok()) << echoed.message();
    EXPECT_EQ(echoed->stdout_text, input);
}

TEST_F(LocalCommandTest, ACommandPastItsDeadlineRunsOnAndIsReaped) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorv-hostcmd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pid_file = dir / "pid";
    const auto done_file = dir / "done";
    auto late = run("echo $$ > '" + pid_file.string() + "'; exec 2>&-; sleep 3; echo late; echo done > '" +
                        done_file.string() + "'",
                    std::nullopt, 1);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.message(), "No answer within 1 seconds");
    EXPECT_TRUE(late.error().is(Errc::timeout));

    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(done_file); })) << "the command was stopped";
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    // Reaped: no zombie keeps its /proc entry.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
    std::filesystem::remove_all(dir);
}

// Gone, or only a zombie's entry left (a child whose parent was killed waits for its new parent).
bool process_gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(LocalCommandTest, ACancelledCallKillsTheCommandAndItsChildren) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorv-hostcmd-cancel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pid_file = dir / "pid";
    const auto child_file = dir / "child";
    asio::cancellation_signal cancel;
    // The signal is emitted on the strand the call runs on.
    auto strand = asio::make_strand(rt_.executor());
    auto wrapped = [](asio::awaitable<Result<HostOutput>> inner) -> asio::awaitable<bool> {
        try {
            Result<HostOutput> ended = co_await std::move(inner);
            co_return !ended.ok();
        } catch (const boost::system::system_error&) {
            co_return true;  // the wait was cancelled
        }
    };
    // The shell runs a child of its own and waits for it, as compose waits for its engine calls.
    const std::string command = "PATH=/usr/bin:/bin; sleep 600 & echo $! > '" + child_file.string() +
                                "'; echo $$ > '" + pid_file.string() + "'; wait";
    auto call = asio::co_spawn(strand, wrapped(run_local_command(command, std::nullopt, 600)),
                               asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file); }));
    int shell = 0;
    int child = 0;
    ASSERT_TRUE(eventually([&] {
        std::ifstream(pid_file) >> shell;
        std::ifstream(child_file) >> child;
        return shell > 0 && child > 0;
    }));
    EXPECT_FALSE(process_gone(shell));
    EXPECT_FALSE(process_gone(child));
    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(call.get());
    EXPECT_TRUE(eventually([&] { return process_gone(shell) && process_gone(child); }));
    // The shell itself is reaped by the runner.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(shell)); }));
    std::filesystem::remove_all(dir);
}

TEST(CommandFailureText, SaysWhatTheCommandPrintedOrHowItEnded) {
    struct Case {
        HostOutput output;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{" oops\n", "", 1}, "podman info failed: oops"},
        {{"ignored", "\t no socket \n", 2}, "podman info failed: no socket"},
        {{" \n", "\xE2\x80\x83", 125}, "podman info failed (exit 125)"},
        {{"", "", std::nullopt}, "podman info failed (exit unknown)"},
    };
    for (const Case& c : cases) EXPECT_EQ(command_failure_text(c.output, "podman info"), c.text);
}

}  // namespace
}  // namespace quorv::container
