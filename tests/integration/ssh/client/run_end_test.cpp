// How every remote run of the SSH client ends over a real sshd: a command cut short while it runs
// (this side closes the connection, or the server's processes for the connection are killed)
// fails with a sentence instead of passing for one that printed what came and succeeded; a
// command that a signal ends says which signal; a command that exits 0 without a word succeeds.
// Dropbear, set up unlike OpenSSH, ends its runs the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "client_fixture.hpp"
#include "peers/process.hpp"
#include "peers/stopped_server.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/client/exec_stream.hpp"

namespace quorv::ssh::client::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// One way of running a command: "ok" with what it printed and its status, or its failure.
using Runner = std::function<asio::awaitable<std::string>(std::shared_ptr<SharedConnection>, std::string)>;

template <class R>
std::string failure_or(const R& result, std::function<std::string()> success) {
    return result ? success() : "failed: " + result.message();
}

struct NamedRunner {
    std::string name;
    Runner run;
};

std::vector<NamedRunner> runners() {
    return {
        {"exec_command",
         [](std::shared_ptr<SharedConnection> h, std::string c) -> asio::awaitable<std::string> {
             auto r = co_await exec_command(std::move(h), std::move(c));
             co_return failure_or(r, [&] { return "ok [" + *r + "]"; });
         }},
        {"exec_command_with_stderr",
         [](std::shared_ptr<SharedConnection> h, std::string c) -> asio::awaitable<std::string> {
             auto r = co_await exec_command_with_stderr(std::move(h), std::move(c));
             co_return failure_or(r, [&] { return "ok [" + r->out + "] " + std::to_string(r->exit_status); });
         }},
        {"exec_command_merged",
         [](std::shared_ptr<SharedConnection> h, std::string c) -> asio::awaitable<std::string> {
             auto r = co_await exec_command_merged(std::move(h), std::move(c), "");
             co_return failure_or(r,
                                  [&] { return "ok [" + r->output + "] " + std::to_string(r->exit_status); });
         }},
        {"exec_command_streamed",
         [](std::shared_ptr<SharedConnection> h, std::string c) -> asio::awaitable<std::string> {
             std::string seen;
             auto sink = [&seen](std::string_view, std::string payload) { seen += payload; };
             auto r = co_await exec_command_streamed(std::move(h), std::move(c), "", sink, "run", "1");
             co_return failure_or(r, [&] { return "ok " + std::to_string(*r); });
         }},
        {"ExecStream",
         [](std::shared_ptr<SharedConnection> h, std::string c) -> asio::awaitable<std::string> {
             auto started = co_await ExecStream::start(std::move(h), std::move(c));
             if (!started) co_return "failed: " + started.message();
             ExecStream& stream = **started;
             if (auto st = co_await stream.finish_input(); !st) co_return "failed: " + st.message();
             std::string out;
             for (;;) {
                 auto piece = co_await stream.read(60s);
                 if (!piece) co_return "failed: " + piece.message();
                 if (piece->kind == StreamPiece::Kind::End) break;
                 if (piece->kind == StreamPiece::Kind::Output) out += piece->bytes;
             }
             if (auto st = stream.ending(); !st) co_return "failed: " + st.message();
             co_return "ok [" + out + "] " + std::to_string(*stream.exit_status());
         }},
    };
}

class RunEndTest : public LoggedInPeerTest {
  protected:
    std::string run(const NamedRunner& runner, std::string command) {
        return rt_.block_on(runner.run(handle_, std::move(command)));
    }

    // Runs `command`, which touches `mark` once it has printed its first line and then sleeps;
    // `cut` is done once the mark is there. Returns what the run gave.
    std::string run_and_cut(const NamedRunner& runner, const std::filesystem::path& mark,
                            const std::function<void()>& cut) {
        std::filesystem::remove(mark);
        std::thread cutter([&] {
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            cut();
        });
        std::string got = run(runner, "echo part; touch " + mark.string() + "; sleep 40; echo late");
        cutter.join();
        std::filesystem::remove(mark);
        return got;
    }

    // A new login to the same sshd, for the next case.
    void log_in_again() {
        client_ = password_login(*sshd_);
        ASSERT_TRUE(client_);
        handle_ = std::make_shared<SharedConnection>(client_);
    }
};

TEST_F(RunEndTest, ARunCutShortFailsWithASentence) {
    // The peer user's own place for the mark: the command runs as that user.
    const std::filesystem::path mark =
        std::filesystem::path("/tmp") / ("quorv-cut-" + std::to_string(getpid()));
    struct Cut {
        std::string name;
        std::function<void()> cut;
    };
    const std::vector<Cut> cuts{
        {"this side disconnects", [this] { client_->disconnect(); }},
        // The sshd processes of the connection (and the command below them) die at once: the
        // connection breaks under the run without a word from the server.
        {"the server's processes die",
         [this] {
             for (pid_t pid : testpeers::descendants_of(sshd_->pid())) ::kill(pid, SIGKILL);
         }},
    };
    for (const auto& runner : runners()) {
        for (const auto& cut : cuts) {
            SCOPED_TRACE(runner.name + ", " + cut.name);
            const std::string got = run_and_cut(runner, mark, cut.cut);
            EXPECT_EQ(got, "failed: The connection was closed before the command finished.");
            log_in_again();
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(RunEndTest, ASignalIsNamedAndASilentSuccessSucceeds) {
    struct Case {
        std::string command;
        std::string failure;  // empty: the run succeeds, without output and with status 0
    };
    const std::vector<Case> cases{
        {"true", ""},
        {"exit 0", ""},
        {"echo before; kill -9 $$", "failed: The command was ended by signal KILL."},
        {"echo before; kill -TERM $$", "failed: The command was ended by signal TERM."},
    };
    for (const auto& runner : runners()) {
        // exec_command gives no status; the streamed run gives nothing but the status.
        const std::string success = runner.name == "exec_command"            ? "ok []"
                                    : runner.name == "exec_command_streamed" ? "ok 0"
                                                                             : "ok [] 0";
        for (const auto& c : cases) {
            SCOPED_TRACE(runner.name + ": " + c.command);
            EXPECT_EQ(run(runner, c.command), c.failure.empty() ? success : c.failure);
        }
    }
}

// Dropbear as a second server: it sends the exit status and the signal as OpenSSH does, so its
// runs end the same way, and a disconnect cuts them the same way.
class DropbearRunEnd : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::filesystem::path program = "/usr/sbin/dropbear";
        if (!std::filesystem::exists(program))
            QUORV_SKIP_UNLESS_CI("Dropbear is not installed (dropbear-bin)");
        dir_ = std::make_unique<testpeers::TempDir>("quorv-dropbear");
        const auto key = dir_->path() / "host_key";
        auto made = testpeers::run({"/usr/bin/dropbearkey", "-t", "ed25519", "-f", key.string()});
        ASSERT_EQ(made.status, 0) << made.output;
        port_ = testpeers::free_port();
        // In the foreground, logging to standard error, no port forwarding of either kind.
        server_ = testpeers::Child::start({program.string(), "-F", "-E", "-k", "-j", "-p",
                                           "127.0.0.1:" + std::to_string(port_), "-r", key.string()},
                                          {}, dir_->path() / "log");
        ASSERT_TRUE(testpeers::wait_listening(port_)) << "Dropbear did not start";
        ClientSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port_;
        settings.user = testpeers::kPasswordUser;
        auto client = connect_over(tcp_transport(port_), settings);
        ASSERT_TRUE(client) << client.message();
        SshLogin with_password;
        with_password.password = testpeers::kPassword;
        auto st = login(**client, with_password);
        ASSERT_TRUE(st) << st.message();
        client_ = *client;
        handle_ = std::make_shared<SharedConnection>(client_);
    }

    std::unique_ptr<testpeers::TempDir> dir_;
    std::uint16_t port_ = 0;
    testpeers::Child server_;
    std::shared_ptr<Client> client_;
    std::shared_ptr<SharedConnection> handle_;
};

TEST_F(DropbearRunEnd, RunsEndAsOverOpenSsh) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"true", "ok []"},
        {"echo hi", "ok [hi\n]"},
        {"echo before; kill -9 $$", "failed: The command was ended by signal KILL."},
    };
    for (const auto& runner : runners()) {
        if (runner.name != "exec_command" && runner.name != "ExecStream") continue;
        for (const auto& [command, expected] : cases) {
            SCOPED_TRACE(runner.name + ": " + command);
            std::string got = rt_.block_on(runner.run(handle_, command));
            if (runner.name == "ExecStream" && got.starts_with("ok ")) got.erase(got.rfind(' '));
            EXPECT_EQ(got, expected);
        }
    }
    const std::filesystem::path mark = "/tmp/quorv-dropbear-cut-" + std::to_string(getpid());
    std::filesystem::remove(mark);
    std::thread cutter([&] {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        client_->disconnect();
    });
    auto cut = rt_.block_on(exec_command(handle_, "echo part; touch " + mark.string() + "; sleep 40"));
    cutter.join();
    std::filesystem::remove(mark);
    ASSERT_FALSE(cut) << *cut;
    EXPECT_EQ(cut.message(), "The connection was closed before the command finished.");
}

}  // namespace
}  // namespace quorv::ssh::client::test
