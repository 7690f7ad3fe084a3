// Host commands over a real SSH connection as an unprivileged user: both output streams, input,
// the exit status or its absence, invalid UTF-8, the time limit and a command cut short by the
// connection's end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <unistd.h>

#include "client_fixture.hpp"
#include "container/host_command_ssh.hpp"

namespace quorv::containers_test {
namespace {

class HostCommandSsh : public ssh::client::test::LoggedInPeerTest {
  protected:
    // Blocks until the command ends or `limit` seconds pass. The coroutine can refer to the
    // parameters and to `out` because block_on does not return before it is done.
    Result<container::HostOutput> run(std::string command, std::optional<std::string> input = std::nullopt,
                                      std::uint64_t limit = 30) {
        std::optional<Result<container::HostOutput>> out;
        rt_.block_on([&]() -> boost::asio::awaitable<void> {
            container::HostTarget target{handle_, {}, {}};
            out.emplace(
                co_await container::run_host_command(target, std::move(command), std::move(input), limit));
        }());
        return std::move(*out);
    }
};

TEST_F(HostCommandSsh, GivesBothStreamsAndHowTheCommandEnded) {
    struct Case {
        std::string command;
        std::optional<std::string> input;
        std::string out;
        std::string err;
        // Empty when the command ended without an exit status, as when a signal killed it.
        std::optional<std::uint32_t> exit_code;
        std::string failure;  // command_failure_text under the label "probe"
    };
    // The failure text takes trimmed stderr first (" err " gives "err"), then stdout, and names
    // the exit status when both are empty. Octal 377 is the byte 0xFF, which is never valid UTF-8
    // and comes back as U+FFFD. Those literals are split before b, which would otherwise be read
    // as one more hex digit.
    const std::vector<Case> cases = {
        {"true", std::nullopt, "", "", 0U, "probe failed (exit 0)"},
        {"printf out; printf ' err ' >&2; exit 3", std::nullopt, "out", " err ", 3U, "probe failed: err"},
        {"cat; echo done", std::string("abc\n"), "abc\ndone\n", "", 0U, "probe failed: abc\ndone"},
        {"printf 'a\\377b'", std::nullopt,
         "a\xEF\xBF\xBD"
         "b",
         "", 0U,
         "probe failed: a\xEF\xBF\xBD"
         "b"},
        {"kill -9 $$", std::nullopt, "", "", std::nullopt, "probe failed (exit unknown)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto output = run(c.command, c.input);
        ASSERT_TRUE(output.ok()) << output.message();
        EXPECT_EQ(output->stdout_text, c.out);
        EXPECT_EQ(output->stderr_text, c.err);
        EXPECT_EQ(output->exit_code, c.exit_code);
        EXPECT_EQ(container::command_failure_text(*output, "probe"), c.failure);
    }
}

TEST_F(HostCommandSsh, ACommandPastItsLimitFailsAndTheConnectionGoesOn) {
    auto late = run("sleep 30", std::nullopt, 1);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.message(), "No answer within 1 seconds");
    EXPECT_TRUE(late.error().is(Errc::timeout));
    // Runs on the same connection, which the timeout must leave usable.
    auto next = run("echo still here");
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_EQ(next->stdout_text, "still here\n");
}

// A command cut short by the connection's end fails: its output so far is not a finished run's.
TEST_F(HostCommandSsh, ACommandCutByTheConnectionsEndFails) {
    const std::filesystem::path mark = "/tmp/quorv-host-cut-" + std::to_string(::getpid());
    // A mark left from before would make the cutter disconnect before the command has started.
    std::filesystem::remove(mark);
    // A second thread is needed because run blocks this one. The mark shows that the command is
    // under way, and the 30 second bound lets the join return even if it never appears.
    std::thread cutter([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client_->disconnect();
    });
    // The limit of 60 seconds is longer than the sleep of 40, so the failure comes from the cut
    // and not from the time limit.
    auto cut = run("echo part; touch " + mark.string() + "; sleep 40", std::nullopt, 60);
    // Joined before the first assertion, since a fatal one returns at once and destroying a
    // joinable thread ends the program.
    cutter.join();
    std::filesystem::remove(mark);
    ASSERT_FALSE(cut.ok()) << cut->stdout_text;
    EXPECT_EQ(cut.message(), "The connection was closed before the command finished.");
}

}  // namespace
}  // namespace quorv::containers_test
