// The exec routines over a real sshd: what each keeps of the output, the exit status, the
// silence limit, UTF-8 split between messages, the output limit, the total limit (also while the
// channel opens or the command is asked for), input fed to the command, events of the streaming
// routine, several runs on one connection and a closed connection.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "client_fixture.hpp"
#include "peers/process.hpp"
#include "peers/stopped_server.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::ssh::client::test {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

class ExecTest : public LoggedInPeerTest {
  protected:
    Result<std::string> exec(std::string command, ExecLimits limits = kExecCommandLimits) {
        return rt_.block_on(exec_command(handle_, std::move(command), limits));
    }

    // What `run` answers, or "still running" when it has no answer 60 s later.
    std::string bounded(std::function<asio::awaitable<std::string>()> run) {
        auto task = [&]() -> asio::awaitable<std::string> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 60s);
            auto either = co_await (run() || timer.async_wait(asio::use_awaitable));
            co_return either.index() == 0 ? std::get<0>(either) : std::string("still running");
        };
        return rt_.block_on(task());
    }

    // A new sshd that logs every channel it frees, and a login to it.
    void log_channels() {
        auto options = testpeers::SshdOptions::root_with_passwords();
        options.log_level = "DEBUG1";
        sshd_ = testpeers::Sshd::start(options);
        client_ = password_login(*sshd_);
        ASSERT_TRUE(client_);
        handle_ = std::make_shared<SharedConnection>(client_);
    }
    // Waits until the sshd has freed `count` channels; false when it has not 30 s later.
    bool wait_channels_freed(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            const std::string log = sshd_->log();
            std::size_t freed = 0;
            for (auto at = log.find(": free: "); at != std::string::npos; at = log.find(": free: ", at + 1))
                ++freed;
            if (freed >= count) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(50ms);
        }
    }
};

// "finished", or the run's failure.
template <class R>
std::string text(const R& result) {
    return result ? "finished" : result.message();
}

struct Events {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;
    ExecEventSink sink() {
        return [this](std::string_view event, std::string payload) {
            std::lock_guard lock(mutex);
            seen.emplace_back(std::string(event), std::move(payload));
        };
    }
};

TEST_F(ExecTest, ExecCommandKeepsStandardOutputOnly) {
    struct Case {
        std::string command;
        std::string output;
    };
    const std::vector<Case> cases{
        {"echo hi", "hi\n"},
        {"echo only >&2", ""},
        {"echo out; echo err >&2; exit 5", "out\n"},
        // A character split between two messages comes out whole.
        {"printf 'caf\\303'; sleep 0.3; printf '\\251!\\n'", "caf\xc3\xa9!\n"},
        // An incomplete character at the very end is left out; an invalid byte is replaced.
        {"printf 'ab\\303'", "ab"},
        {"printf 'ab\\377c'",
         "ab\xef\xbf\xbd"
         "c"},
        // The exit status comes before the end of output: the run waits for the output.
        {"(sleep 0.4; echo late) & echo early", "early\nlate\n"},
    };
    for (const auto& c : cases) {
        auto out = exec(c.command);
        ASSERT_TRUE(out) << c.command << ": " << out.message();
        EXPECT_EQ(*out, c.output) << c.command;
    }
}

TEST_F(ExecTest, ASilentCommandEndsTheRunAtTheWaitLimit) {
    // The limits are far from both the gaps between messages (1 s) and the silences (60 s), so a
    // loaded machine neither cuts a talking command short nor waits for a silent one to end (a
    // 1 s gap against a 3 s limit was cut short once on two busy cores).
    constexpr ExecLimits limits{5s};
    auto before = std::chrono::steady_clock::now();
    auto out = exec("sleep 60; echo late", limits);
    auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "");
    EXPECT_LT(took, 45s);
    // The limit counts from the last message, not from the start: sixteen seconds of output, a
    // message every second, against a limit of twelve (on two cores beside two builds a command's
    // next message once came more than five seconds after the last).
    constexpr ExecLimits talking_limits{12s};
    out = exec("for i in $(seq 1 16); do echo $i; sleep 1; done", talking_limits);
    ASSERT_TRUE(out) << out.message();
    std::string counted;
    for (int i = 1; i <= 16; ++i) counted += std::to_string(i) + "\n";
    EXPECT_EQ(*out, counted);
    // With a status: -1 when none came before the silence.
    auto split = rt_.block_on(exec_command_with_stderr(handle_, "echo soon; sleep 60", limits));
    ASSERT_TRUE(split) << split.message();
    EXPECT_EQ(split->out, "soon\n");
    EXPECT_EQ(split->exit_status, -1);
}

// Output that trickles in keeps no run open for ever: the whole run has a limit too. The wait for
// the next message is longer than the whole run's limit, so that a pause of the trickle on a busy
// machine (two cores beside two builds once held it for more than two seconds) cannot end the run
// first; a limit that started again at each message would never end it.
TEST_F(ExecTest, ARunThatTricklesEndsAtItsTotalLimit) {
    const std::string trickle = "while :; do echo x; sleep 0.2; done";
    const ExecLimits limits{15s, kExecOutputLimit, 3s};
    const std::string stopped = "The command did not finish within 3 s; it was stopped.";
    EXPECT_EQ(bounded([&]() -> asio::awaitable<std::string> {
                  co_return text(co_await exec_command(handle_, trickle, limits));
              }),
              stopped);
    EXPECT_EQ(bounded([&]() -> asio::awaitable<std::string> {
                  co_return text(co_await exec_command_with_stderr(handle_, trickle, limits));
              }),
              stopped);
    EXPECT_EQ(bounded([&]() -> asio::awaitable<std::string> {
                  co_return text(co_await exec_command_merged(handle_, trickle, "", limits));
              }),
              stopped);
    EXPECT_EQ(
        bounded([&]() -> asio::awaitable<std::string> {
            co_return text(co_await exec_command_with_pty(handle_, trickle, {}, "e", "1", false, limits));
        }),
        stopped);
    EXPECT_EQ(exec_total_limit_text(kExecTotalLimit),
              "The command did not finish within 1800 s; it was stopped.");
}

// A server that took the connection and then stopped answering: the wait for the channel to open
// counts against the run's total. The channel given up is closed on both sides once the server
// answers again, and the connection goes on.
TEST_F(ExecTest, AChannelThatNeverOpensEndsTheRunAtItsTotalLimit) {
    log_channels();
    ASSERT_FALSE(HasFatalFailure());
    const ExecLimits limits{2s, kExecOutputLimit, 3s};
    const std::string stopped_text = "The command did not finish within 3 s; it was stopped.";
    // A first run: the server's process for the logged-in connection has taken over.
    ASSERT_TRUE(exec("true"));
    {
        testpeers::StoppedServer stopped(sshd_->pid());
        ASSERT_FALSE(stopped.pids().empty());
        EXPECT_EQ(bounded([&]() -> asio::awaitable<std::string> {
                      co_return text(co_await exec_command(handle_, "true", limits));
                  }),
                  stopped_text);
        EXPECT_EQ(
            bounded([&]() -> asio::awaitable<std::string> {
                co_return text(co_await exec_command_with_pty(handle_, "true", {}, "e", "1", true, limits));
            }),
            stopped_text);
        EXPECT_FALSE(client_->is_closed());
    }
    auto out = exec("echo again");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "again\n");
    // The first run's channel, the two given up and the last run's.
    EXPECT_TRUE(wait_channels_freed(4)) << sshd_->log();
    out = exec("echo still");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "still\n");
}

// The answer to the exec request is awaited until the deadline only; the channel then takes no
// other request, and once closed the server's late answer harms nothing.
TEST_F(ExecTest, AnExecRequestThatIsNeverAnsweredEndsAtItsDeadline) {
    log_channels();
    ASSERT_FALSE(HasFatalFailure());
    auto channel = rt_.block_on(client_->open_session());
    ASSERT_TRUE(channel) << channel.message();
    {
        testpeers::StoppedServer stopped(sshd_->pid());
        ASSERT_FALSE(stopped.pids().empty());
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        EXPECT_EQ(bounded([&]() -> asio::awaitable<std::string> {
                      auto sent = co_await (*channel)->request_exec("echo late", deadline);
                      if (sent) co_return "sent";
                      co_return std::string(sent.error().is(Errc::timeout) ? "timeout: " : "") +
                          sent.message();
                  }),
                  "timeout: the server did not answer the request in time");
        auto next = rt_.block_on((*channel)->request_env("LANG", "C"));
        ASSERT_FALSE(next);
        EXPECT_EQ(next.message(), "an earlier request of the channel was not answered");
        rt_.block_on((*channel)->close());
        channel->reset();
        EXPECT_FALSE(client_->is_closed());
    }
    auto out = exec("echo again");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "again\n");
    EXPECT_TRUE(wait_channels_freed(2)) << sshd_->log();
    out = exec("echo still");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "still\n");
}

// A run that waits for the connection's lock (another open holds it) waits within its total too.
TEST_F(ExecTest, ARunWaitingForTheConnectionsLockEndsAtItsTotalLimit) {
    auto held = handle_->lock.try_lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(
        bounded([&]() -> asio::awaitable<std::string> {
            co_return text(co_await exec_command(handle_, "true", ExecLimits{2s, kExecOutputLimit, 1s}));
        }),
        "The command did not finish within 1 s; it was stopped.");
    held->unlock();
    auto out = exec("echo free");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "free\n");
}

TEST_F(ExecTest, OutputPastTheLimitStopsTheRun) {
    auto out = exec("head -c 5000 /dev/zero | tr '\\0' a", ExecLimits{10s, 1000});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.message(), "The command's output passed 1000 bytes; it was stopped.");
    // An endless command is stopped too, and its channel released.
    auto before = std::chrono::steady_clock::now();
    auto endless =
        rt_.block_on(exec_command_with_stderr(handle_, "yes quorv-cap-marker", ExecLimits{10s, 256 * 1024}));
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.message(), "The command's output passed 256 KiB; it was stopped.");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(exec_output_limit_text(kExecOutputLimit),
              "The command's output passed 64 MiB; it was stopped.");
    // Standard error counts as well.
    auto merged =
        rt_.block_on(exec_command_merged(handle_, "yes quorv-cap-marker >&2", "", ExecLimits{10s, 4096}));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.message(), "The command's output passed 4 KiB; it was stopped.");
    // The connection goes on; the remote commands have ended (the bracket keeps this command's own
    // line from matching).
    auto after = exec("sleep 0.3; pgrep -f 'quorv-cap-mark[e]r' || echo none");
    ASSERT_TRUE(after) << after.message();
    EXPECT_EQ(*after, "none\n");
}

TEST_F(ExecTest, ExecWithStderrSplitsTheStreamsAndGivesTheStatus) {
    auto run = rt_.block_on(exec_command_with_stderr(
        handle_, "echo out; printf 'e\\303' >&2; sleep 0.2; printf '\\251\\n' >&2; exit 4"));
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->out, "out\n");
    EXPECT_EQ(run->err, "e\xc3\xa9\n");
    EXPECT_EQ(run->exit_status, 4);
    // Killed by a signal: no status, and the run says so (run_end_test.cpp).
    auto killed = rt_.block_on(exec_command_with_stderr(handle_, "echo before; kill -9 $$"));
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.message(), "The command was ended by signal KILL.");
}

TEST_F(ExecTest, ExecMergedFeedsTheInputAndKeepsBothStreamsInOrder) {
    auto run =
        rt_.block_on(exec_command_merged(handle_, "cat; echo err >&2; sleep 0.2; echo out; exit 2", "fed\n"));
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->output, "fed\nerr\nout\n");
    EXPECT_EQ(run->exit_status, 2);
    // Input and output far larger than the windows: the output is read while the input goes.
    std::string big;
    for (int i = 0; big.size() < 6 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
    auto echoed = rt_.block_on(exec_command_merged(handle_, "cat", big));
    ASSERT_TRUE(echoed) << echoed.message();
    EXPECT_EQ(echoed->output.size(), big.size());
    EXPECT_TRUE(echoed->output == big);
    EXPECT_EQ(echoed->exit_status, 0);
    // A command that does not read its input still finishes.
    auto ignoring = rt_.block_on(exec_command_merged(handle_, "echo done", big));
    ASSERT_TRUE(ignoring) << ignoring.message();
    EXPECT_EQ(ignoring->output, "done\n");
    EXPECT_EQ(ignoring->exit_status, 0);
}

TEST_F(ExecTest, ExecWithPtyStreamsEventsAndKeepsNothing) {
    Events events;
    auto status = rt_.block_on(exec_command_with_pty(
        handle_, "printf 'x\\303'; sleep 0.3; printf '\\251\\n'; sleep 0.3; echo err >&2; exit 3",
        events.sink(), "tofu-output", "run-7", false));
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 3);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(
        events.seen,
        (std::vector<P>{
            {"tofu-output-run-7", R"({"run_id":"run-7","stream":"stdout","data":"x"})"},
            {"tofu-output-run-7", "{\"run_id\":\"run-7\",\"stream\":\"stdout\",\"data\":\"\xc3\xa9\\n\"}"},
            {"tofu-output-run-7", R"({"run_id":"run-7","stream":"stderr","data":"err\n"})"},
        }));
    // A data message holding only the first byte of a character emits nothing.
    Events partial;
    status = rt_.block_on(exec_command_with_pty(handle_, "printf '\\303'; sleep 0.3; printf '\\251'",
                                                partial.sink(), "p", "1", false));
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(partial.seen,
              (std::vector<P>{{"p-1", "{\"run_id\":\"1\",\"stream\":\"stdout\",\"data\":\"\xc3\xa9\"}"}}));
}

TEST_F(ExecTest, ExecStreamedFeedsTheInputThenEndsIt) {
    // The input arrives whole, then its end: a second read finds nothing and the run goes on.
    Events events;
    auto status = rt_.block_on(exec_command_streamed(
        handle_, "cat; if read -r more; then echo \"read $more\"; else echo ended; fi; exit 5", "fed\n",
        events.sink(), "ansible-output", "r1"));
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 5);
    std::string out;
    for (const auto& [name, payload] : events.seen) {
        EXPECT_EQ(name, "ansible-output-r1");
        out += std::string(boost::json::parse(payload).at("data").as_string());
    }
    EXPECT_EQ(out, "fed\nended\n");
    // No input at all: a command that waits for a line reads the end at once.
    Events none;
    status = rt_.block_on(
        exec_command_streamed(handle_, "read -r line || echo no-line", std::string(), none.sink(), "p", "2"));
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 0);
    ASSERT_EQ(none.seen.size(), 1u);
    EXPECT_EQ(none.seen[0].second, R"({"run_id":"2","stream":"stdout","data":"no-line\n"})");
    // The split run with input gives both streams and the status.
    auto split =
        rt_.block_on(exec_command_with_stderr(handle_, "cat; echo e >&2; exit 1", std::string("in")));
    ASSERT_TRUE(split) << split.message();
    EXPECT_EQ(split->out, "in");
    EXPECT_EQ(split->err, "e\n");
    EXPECT_EQ(split->exit_status, 1);
}

TEST_F(ExecTest, ExecWithPtyRunsOnADumbTerminalOnlyWhenAsked) {
    Events with;
    auto status =
        rt_.block_on(exec_command_with_pty(handle_, "stty size; echo $TERM; tty >/dev/null && echo tty",
                                           with.sink(), "archive-output", "op1", true));
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 0);
    std::string text;
    for (const auto& [event, payload] : with.seen) {
        EXPECT_EQ(event, "archive-output-op1");
        text += boost::json::parse(payload).as_object().at("data").as_string().c_str();
    }
    EXPECT_EQ(text, "50 200\r\ndumb\r\ntty\r\n");
    Events without;
    status = rt_.block_on(exec_command_with_pty(handle_, "tty >/dev/null && echo tty || echo none",
                                                without.sink(), "ansible-output", "op2", false));
    ASSERT_TRUE(status) << status.message();
    ASSERT_EQ(without.seen.size(), 1u);
    EXPECT_EQ(without.seen[0].second, R"({"run_id":"op2","stream":"stdout","data":"none\n"})");
}

TEST_F(ExecTest, RunsShareTheConnectionWithoutHoldingItsLock) {
    // The slow run leaves a mark once its command is running; from then on it only waits for output.
    // The peer's user writes it: in /tmp, which every user may write, not in this process's TMPDIR.
    const auto mark = std::filesystem::path("/tmp") / ("quorv-exec-mark-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    auto task = [&]() -> asio::awaitable<std::vector<std::string>> {
        auto executor = co_await asio::this_coro::executor;
        std::vector<std::string> order;
        auto slow = [](std::shared_ptr<SharedConnection> h, std::string command,
                       std::vector<std::string>* order) -> asio::awaitable<void> {
            auto out = co_await exec_command(h, command);
            order->push_back(out ? *out : out.message());
        };
        auto quick = [](std::shared_ptr<SharedConnection> h, std::filesystem::path mark,
                        std::vector<std::string>* order) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until) {
                timer.expires_after(20ms);
                co_await timer.async_wait(asio::use_awaitable);
            }
            // The slow run is waiting for output: the lock is free.
            order->push_back(h->lock.try_lock() ? "free" : "held");
            auto out = co_await exec_command(h, "echo quick");
            order->push_back(out ? *out : out.message());
        };
        const std::string slow_command = "touch '" + mark.string() + "'; sleep 2; echo slow";
        auto a = asio::co_spawn(executor, slow(handle_, slow_command, &order), asio::use_awaitable);
        auto b = asio::co_spawn(executor, quick(handle_, mark, &order), asio::use_awaitable);
        co_await (std::move(a) && std::move(b));
        co_return order;
    };
    // One strand for both runs: they share `order`.
    auto strand = asio::make_strand(rt_.executor());
    auto result = rt_.block_on(asio::co_spawn(strand, task(), asio::use_awaitable));
    std::filesystem::remove(mark);
    EXPECT_EQ(result, (std::vector<std::string>{"free", "quick\n", "slow\n"}));
}

TEST_F(ExecTest, AClosedConnectionGivesTheChannelError) {
    client_->disconnect();
    auto out = exec("echo hi");
    ASSERT_FALSE(out);
    EXPECT_TRUE(SshError::is(out.error(), SshError::Kind::channel_error));
    EXPECT_EQ(out.message(), "Channel error: the connection is closed");
    auto merged = rt_.block_on(exec_command_merged(handle_, "cat", "x"));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.message(), "Channel error: the connection is closed");
    Events none;
    auto pty = rt_.block_on(exec_command_with_pty(handle_, "true", none.sink(), "p", "1", true));
    ASSERT_FALSE(pty);
    EXPECT_TRUE(none.seen.empty());
}

// A server that ignores the channel window (tests/peers/window_ignoring_sshd.py, 48 MiB of output
// in 16 KiB packets): libssh warns of every packet beyond the window; the connection's log gets
// one line a second at most, each later one with the count held back meanwhile.
class WindowIgnoringServer : public ClientPeerTest {};

TEST_F(WindowIgnoringServer, ItsWindowWarningsAreLoggedOnceASecondWithACount) {
    const std::uint16_t port = testpeers::free_port();
    // The Debian python3 that python3-paramiko installs into.
    auto server =
        testpeers::Child::start({"/usr/bin/python3", QUORV_WINDOW_IGNORING_SSHD, "--port",
                                 std::to_string(port), "--bytes", std::to_string(48 * 1024 * 1024)});
    ASSERT_TRUE(testpeers::wait_listening(port)) << "the stand-in did not start (python3-paramiko?)";
    ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.user = "anyone";
    settings.log_verbosity = 1;
    auto client = connect_over(tcp_transport(port), settings, recording_hooks());
    ASSERT_TRUE(client) << client.message();
    SshLogin with_password;
    with_password.password = "anything";
    ASSERT_TRUE(login(**client, with_password));
    auto handle = std::make_shared<SharedConnection>(*client);
    const auto start = std::chrono::steady_clock::now();
    auto output = rt_.block_on(exec_command(handle, "flood", ExecLimits{60s, 64u * 1024u * 1024u, 120s}));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(output) << output.message();
    EXPECT_EQ(output->size(), 48u * 1024u * 1024u);
    std::size_t lines = 0, counted = 0;
    for (const auto& line : log_lines()) {
        if (line.find("Data packet too big for our window") == std::string::npos) continue;
        ++lines;
        if (line.find("more like it since the previous line") != std::string::npos) ++counted;
    }
    EXPECT_GE(lines, 1u) << "the server kept the window after all";
    // One a second at most: within the run's whole seconds, plus the first.
    EXPECT_LE(lines, static_cast<std::size_t>(seconds.count()) + 2)
        << lines << " lines in " << seconds.count() << " s";
    if (lines > 1) {
        EXPECT_EQ(counted, lines - 1);
    }
}

}  // namespace
}  // namespace quorv::ssh::client::test
