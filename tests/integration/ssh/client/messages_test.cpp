// A channel's messages and requests over a real sshd: the server's order of output, end of
// output and exit status; the two output streams; waits with a limit and waits that lose a race;
// a reader that stops reading holds the server; requests the server refuses are not failures;
// the terminal's size and break; the ping and the re-key request of the connection.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_fixture.hpp"
#include "ssh/client/channel_state.hpp"

namespace quorv::ssh::client::test {

std::uint64_t tcp_bytes_received(int fd);  // tcp_bytes.cpp

namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using testpeers::Sshd;
using testpeers::SshdOptions;
using Kind = ChannelMessage::Kind;

asio::awaitable<void> pause(std::chrono::milliseconds how_long) {
    asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
    co_await timer.async_wait(asio::use_awaitable);
}

// The messages up to Gone (or a wait past `limit`), output of one kind run together:
// "out:...", "err:...", "eof", "exit:N", "signal:NAME", "gone".
asio::awaitable<std::vector<std::string>> messages(Channel& channel, std::chrono::milliseconds limit = 30s) {
    std::vector<std::string> seen;
    Kind last = Kind::Gone;
    for (;;) {
        auto m = co_await channel.next_message(limit);
        if (!m) {
            seen.push_back("limit");
            break;
        }
        switch (m->kind) {
            case Kind::Data:
            case Kind::ExtendedData: {
                std::string label = m->kind == Kind::Data ? "out:" : "err:";
                if (last == m->kind)
                    seen.back() += m->bytes;
                else
                    seen.push_back(label + m->bytes);
                break;
            }
            case Kind::Eof:
                seen.push_back("eof");
                break;
            case Kind::ExitStatus:
                seen.push_back("exit:" + std::to_string(m->exit_status));
                break;
            case Kind::ExitSignal:
                seen.push_back("signal:" + m->bytes);
                break;
            case Kind::Gone:
                seen.push_back("gone");
                break;
        }
        last = m->kind;
        if (m->kind == Kind::Gone) break;
    }
    co_return seen;
}

// Runs `command` and gives its messages, after letting everything arrive unread for `hold`.
asio::awaitable<std::vector<std::string>> run(Client& client, std::string command,
                                              std::chrono::milliseconds hold = 0ms) {
    auto channel = co_await client.open_session();
    if (!channel) co_return std::vector<std::string>{"open failed: " + channel.message()};
    if (auto st = co_await (*channel)->request_exec(command); !st)
        co_return std::vector<std::string>{"exec failed: " + st.message()};
    if (hold > 0ms) co_await pause(hold);
    co_return co_await messages(**channel);
}

// OpenSSH sends the exit status as the command ends, in the order its own events come: before
// the end of output for a quick command, and on a loaded machine before output still in the
// command's pipe. Tests of other things put the status last, before the channel's end, and join
// the output the status had split.
std::vector<std::string> ends_ordered(std::vector<std::string> seen) {
    auto exit =
        std::find_if(seen.begin(), seen.end(), [](const std::string& m) { return m.starts_with("exit:"); });
    if (exit == seen.end()) return seen;
    std::string status = *exit;
    auto at = seen.erase(exit);
    if (at != seen.begin() && at != seen.end()) {
        const std::string_view label = std::string_view(*at).substr(0, 4);
        if ((label == "out:" || label == "err:") && std::prev(at)->starts_with(label)) {
            *std::prev(at) += at->substr(4);
            seen.erase(at);
        }
    }
    seen.insert(std::find(seen.begin(), seen.end(), std::string("gone")), std::move(status));
    return seen;
}

class MessagesTest : public ClientPeerTest {};

TEST_F(MessagesTest, OutputEndOfOutputAndExitStatusComeInTheServersOrder) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    using V = std::vector<std::string>;
    // A command that closes its output before it exits: end of output, then the exit status.
    const std::string closing = "printf abc; exec >&- 2>&-; sleep 0.6; exit 7";
    EXPECT_EQ(rt_.block_on(run(*client, closing)), (V{"out:abc", "eof", "exit:7", "gone"}));
    // The exit status goes out as the shell exits; output of its child still follows. The child
    // writes once the shell has gone (and a little later), so a loaded machine keeps that order.
    // The shell's own output goes out before it exits unless sshd was not scheduled in between:
    // sshd then collects the exited shell before it reads the pipe, and the status comes first.
    const std::string late =
        "(while kill -0 $$ 2>/dev/null; do sleep 0.05; done; sleep 0.4; echo late) & "
        "echo early; sleep 0.3; exit 3";
    const V in_order{"out:early\n", "exit:3", "out:late\n", "eof", "gone"};
    const V status_first{"exit:3", "out:early\nlate\n", "eof", "gone"};
    auto servers_order = [&](const V& seen) { return seen == in_order || seen == status_first; };
    auto seen = rt_.block_on(run(*client, late));
    EXPECT_PRED1(servers_order, seen) << ::testing::PrintToString(seen);
    // The same when everything was already there before the first message was asked for.
    seen = rt_.block_on(run(*client, late, 1800ms));
    EXPECT_PRED1(servers_order, seen) << ::testing::PrintToString(seen);
    EXPECT_EQ(rt_.block_on(run(*client, closing, 1000ms)), (V{"out:abc", "eof", "exit:7", "gone"}));
}

TEST_F(MessagesTest, StandardErrorIsExtendedDataInItsPlace) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    using V = std::vector<std::string>;
    const std::string interleaved =
        "printf o1; sleep 0.2; printf e1 >&2; sleep 0.2; printf o2; sleep 0.2; printf e2 >&2";
    V expected{"out:o1", "err:e1", "out:o2", "err:e2", "eof", "exit:0", "gone"};
    EXPECT_EQ(ends_ordered(rt_.block_on(run(*client, interleaved))), expected);
    EXPECT_EQ(ends_ordered(rt_.block_on(run(*client, interleaved, 1500ms))), expected);
    EXPECT_EQ(ends_ordered(rt_.block_on(run(*client, "echo only >&2"))),
              (V{"err:only\n", "eof", "exit:0", "gone"}));
    // A command that a signal ends has no status: the signal comes in its place, anywhere before
    // the end of the channel (as the server reaps the command).
    V killed = rt_.block_on(run(*client, "echo out; kill -9 $$"));
    ASSERT_FALSE(killed.empty());
    EXPECT_EQ(killed.back(), "gone");
    std::sort(killed.begin(), killed.end());
    EXPECT_EQ(killed, (V{"eof", "gone", "out:out\n", "signal:KILL"}));
}

TEST_F(MessagesTest, OutputComesInPiecesOfAtMostTheAskedSize) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto result = rt_.block_on([&]() -> asio::awaitable<std::pair<std::string, std::size_t>> {
        auto channel = co_await client->open_session();
        if (!channel) co_return std::pair{channel.message(), 0};
        (void)co_await (*channel)->request_exec("seq 1 20000");
        std::string out;
        std::size_t largest = 0;
        for (;;) {
            auto m = co_await (*channel)->next_message(10s, 1000);
            if (!m || m->kind == Kind::Gone) break;
            largest = std::max(largest, m->bytes.size());
            out += m->bytes;
        }
        co_return std::pair{out, largest};
    }());
    std::string expected;
    for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_TRUE(result.first == expected) << result.first.size() << " bytes";
    EXPECT_LE(result.second, 1000u);
    EXPECT_GT(result.second, 0u);
}

TEST_F(MessagesTest, AWaitPastItsLimitGivesNothingAndTheMessagesStillCome) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto seen = rt_.block_on([&]() -> asio::awaitable<std::vector<std::string>> {
        auto channel = co_await client->open_session();
        if (!channel) co_return std::vector<std::string>{channel.message()};
        (void)co_await (*channel)->request_exec("sleep 1; echo done");
        auto before = std::chrono::steady_clock::now();
        auto first = co_await (*channel)->next_message(200ms);
        auto waited = std::chrono::steady_clock::now() - before;
        std::vector<std::string> out;
        out.push_back(first ? "message" : "limit");
        out.push_back(waited >= 190ms && waited < 900ms ? "on time"
                                                        : "waited " + std::to_string(waited / 1ms));
        for (auto& m : co_await messages(**channel)) out.push_back(m);
        co_return out;
    }());
    EXPECT_EQ(ends_ordered(seen),
              (std::vector<std::string>{"limit", "on time", "out:done\n", "eof", "exit:0", "gone"}));
}

// Races every wait for a message against a very short timer, as a loop that also waits for
// input does: whatever the timer wins, no output is lost or repeated. The output comes in thirty
// bursts with a pause after each, so the timer wins races however fast or slow the reader is.
TEST_F(MessagesTest, AWaitThatLosesARaceLosesNoOutput) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto task = [&]() -> asio::awaitable<std::pair<std::string, int>> {
        auto channel = co_await client->open_session();
        if (!channel) co_return std::pair{channel.message(), 0};
        (void)co_await (*channel)->request_exec(
            "for i in $(seq 0 29); do seq $((i * 10000 + 1)) $((i * 10000 + 10000)); sleep 0.1; done");
        auto executor = co_await asio::this_coro::executor;
        std::string out;
        int lost_races = 0;
        bool done = false;
        while (!done) {
            asio::steady_timer timer(executor, 50us);
            auto wait = (*channel)->next_message(10s, 4096);
            auto tick = timer.async_wait(asio::as_tuple(asio::use_awaitable));
            auto r = co_await (std::move(wait) || std::move(tick));
            if (r.index() == 1) {
                ++lost_races;
                continue;
            }
            auto& m = std::get<0>(r);
            if (!m || m->kind == Kind::Gone) break;
            if (m->kind == Kind::Data) out += m->bytes;
        }
        co_return std::pair{out, lost_races};
    };
    auto strand = asio::make_strand(rt_.executor());
    auto result = rt_.block_on(asio::co_spawn(strand, task(), asio::use_awaitable));
    std::string expected;
    for (int i = 1; i <= 300000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(result.first.size(), expected.size());
    EXPECT_TRUE(result.first == expected);
    EXPECT_GT(result.second, 10) << "the timer should win some races";
}

// Bytes received so far on the session's TCP connection.
std::uint64_t bytes_received(const Channel& channel) {
    return tcp_bytes_received(channel.core()->fd());
}

TEST_F(MessagesTest, AReaderThatStopsReadingHoldsTheServer) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    // libssh opens the window to about 1.25 MB and only again as output is read.
    constexpr std::uint64_t kWindow = 1280000 + 64000;
    struct Pause {
        std::uint64_t held = 0;     // output libssh holds for the channel
        std::uint64_t arrived = 0;  // bytes the connection received once nobody read the channel
    };
    auto result = rt_.block_on([&]() -> asio::awaitable<std::vector<Pause>> {
        std::vector<Pause> pauses;
        auto channel = co_await client->open_session();
        if (!channel) co_return pauses;
        (void)co_await (*channel)->request_exec("yes");
        std::uint64_t read = 0;
        for (int round = 0; round < 4; ++round) {
            // Read about 3 MB, then stop reading for a while.
            while (read < static_cast<std::uint64_t>(round + 1) * 3'000'000) {
                auto m = co_await (*channel)->next_message(10s);
                if (!m || m->kind != Kind::Data) co_return pauses;
                read += m->bytes.size();
            }
            // From here on the server may send only what the window still allows.
            auto before = bytes_received(**channel);
            co_await pause(1000ms);
            Pause p;
            // On a loaded machine the server may take longer to fill the window: wait for it,
            // within a bound. However long the wait, it may send no more than the window.
            for (int second = 0; second < 60; ++second) {
                auto held = [](Channel* ch) -> asio::awaitable<std::uint64_t> {
                    co_return static_cast<std::uint64_t>(ssh_channel_poll(ch->state()->channel, 0));
                }(channel->get());
                p.held = co_await on_strand((*channel)->core(), std::move(held));
                if (p.held > 64000u) break;
                co_await pause(1000ms);
            }
            p.arrived = bytes_received(**channel) - before;
            pauses.push_back(p);
        }
        co_return pauses;
    }());
    ASSERT_EQ(result.size(), 4u);
    for (const auto& p : result) {
        EXPECT_LE(p.held, kWindow);
        EXPECT_GT(p.held, 64000u) << "the server should have filled the window";
        // The window, SSH's framing of it, and what was already on its way.
        EXPECT_LT(p.arrived, kWindow + kWindow / 16 + 64u * 1024u) << "the server should be held";
    }
}

TEST_F(MessagesTest, ReadingOnAfterTheServerWasHeldAndInputWentOutLetsTheServerGoOn) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    // The terminal's case of a keystroke (Ctrl+C) typed while a slow page holds a flood: the
    // server has filled the window, the keystroke goes out, and the reads that follow must get
    // their window adjustment to the server although nothing else arrives to wake the connection.
    struct Seen {
        std::uint64_t after = 0;
        bool stalled = false;
    };
    auto result = rt_.block_on([&]() -> asio::awaitable<Seen> {
        Seen seen;
        auto channel = co_await client->open_session();
        if (!channel) co_return seen;
        (void)co_await (*channel)->request_exec("yes");
        for (int round = 0; round < 3 && !seen.stalled; ++round) {
            auto first = co_await (*channel)->next_message(10s);
            if (!first || first->kind != Kind::Data) co_return seen;
            co_await pause(700ms);  // the server fills the window and waits
            if (!co_await (*channel)->write("x")) co_return seen;
            const auto until = seen.after + 3'000'000;
            while (seen.after < until) {
                auto m = co_await (*channel)->next_message(5s);
                if (!m) {
                    seen.stalled = true;
                    break;
                }
                if (m->kind != Kind::Data) co_return seen;
                seen.after += m->bytes.size();
            }
        }
        co_return seen;
    }());
    EXPECT_FALSE(result.stalled) << "the output stopped after " << result.after << " bytes";
    EXPECT_GE(result.after, 9'000'000u);
}

TEST_F(MessagesTest, ASlowReaderHoldsTheServerWithinTwoWindows) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    // A reader that takes one message every 20 ms, far slower than `yes` writes: what the
    // connection received and no reader has had yet stays within libssh's window (about 1.25 MB)
    // and what the channel took out of libssh before it (at most another window and a half). The
    // reader reads for 3 s and on until it has had twice the window, so the window was opened
    // again; how many messages that takes depends on their size, which a busy machine makes smaller.
    constexpr std::uint64_t kBound = 4u * 1024u * 1024u;
    constexpr std::uint64_t kEnough = 2'500'000u;
    struct Seen {
        std::uint64_t read = 0;
        std::uint64_t worst_backlog = 0;
    };
    auto result = rt_.block_on([&]() -> asio::awaitable<Seen> {
        Seen seen;
        auto channel = co_await client->open_session();
        if (!channel) co_return seen;
        (void)co_await (*channel)->request_exec("yes");
        const auto start_bytes = bytes_received(**channel);
        const auto watched = std::chrono::steady_clock::now() + 3s;
        const auto until = std::chrono::steady_clock::now() + 60s;
        auto reading = [&] {
            const auto now = std::chrono::steady_clock::now();
            return (now < watched || seen.read < kEnough) && now < until;
        };
        while (reading()) {
            auto m = co_await (*channel)->next_message(10s);
            if (!m || m->kind != Kind::Data) break;
            seen.read += m->bytes.size();
            const auto received = bytes_received(**channel) - start_bytes;
            if (received > seen.read) seen.worst_backlog = std::max(seen.worst_backlog, received - seen.read);
            co_await pause(20ms);
        }
        co_return seen;
    }());
    EXPECT_GE(result.read, kEnough) << "the reader should have had output all along";
    EXPECT_LT(result.worst_backlog, kBound) << "the server should be held while the reader lags";
}

// A relay's reads (next_data): every byte of the ordinary output in order and nothing of the
// standard error, then the end; a reader that lags holds the server and its buffer alike.
TEST_F(MessagesTest, BulkReadsGiveTheOrdinaryOutputAloneUpToItsEndWithinTheWindow) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    struct Case {
        std::string command;
        std::chrono::milliseconds hold;  // everything arrives unread first
        std::string expected;
    };
    std::string bulk;
    for (int i = 0; i < 40000; ++i) bulk += std::to_string(i) + "\n";
    const std::string shell_bulk = "seq 0 39999";
    const std::vector<Case> cases{
        {"printf o1; sleep 0.2; printf e1 >&2; sleep 0.2; printf o2; printf e2 >&2; exit 4", 0ms, "o1o2"},
        {"printf o1; printf e1 >&2; printf o2; exit 4", 800ms, "o1o2"},
        {shell_bulk + "; echo noise >&2; " + shell_bulk, 0ms, bulk + bulk},
        {shell_bulk + "; echo noise >&2; " + shell_bulk, 1500ms, bulk + bulk},
        {"echo only >&2", 0ms, ""},
    };
    for (const Case& c : cases) {
        auto got = rt_.block_on([&]() -> asio::awaitable<std::string> {
            auto channel = co_await client->open_session();
            if (!channel) co_return "open failed: " + channel.message();
            if (auto st = co_await (*channel)->request_exec(c.command); !st)
                co_return "exec failed: " + st.message();
            if (c.hold > 0ms) co_await pause(c.hold);
            DataBuffer buffer;
            std::string out;
            for (;;) {
                std::span<const char> data = co_await (*channel)->next_data(buffer);
                if (data.empty()) break;
                out.append(data.data(), data.size());
            }
            co_return out;
        }());
        EXPECT_EQ(got.size(), c.expected.size()) << c.command;
        EXPECT_TRUE(got == c.expected) << c.command;
    }

    // `yes` read slowly: what the connection received and the reader has not had stays within about
    // two windows, and so does the reader's buffer.
    constexpr std::uint64_t kBound = 4u * 1024u * 1024u;
    constexpr std::uint64_t kEnough = 2'500'000u;
    struct Seen {
        std::uint64_t read = 0;
        std::uint64_t worst_backlog = 0;
        std::size_t capacity = 0;
    };
    auto seen = rt_.block_on([&]() -> asio::awaitable<Seen> {
        Seen s;
        auto channel = co_await client->open_session();
        if (!channel) co_return s;
        (void)co_await (*channel)->request_exec("yes");
        const auto start_bytes = bytes_received(**channel);
        const auto until = std::chrono::steady_clock::now() + 60s;
        DataBuffer buffer;
        while (s.read < kEnough && std::chrono::steady_clock::now() < until) {
            std::span<const char> data = co_await (*channel)->next_data(buffer);
            if (data.empty()) break;
            s.read += data.size();
            const auto received = bytes_received(**channel) - start_bytes;
            if (received > s.read) s.worst_backlog = std::max(s.worst_backlog, received - s.read);
            s.capacity = std::max(s.capacity, buffer.capacity());
            co_await pause(20ms);
        }
        co_return s;
    }());
    EXPECT_GE(seen.read, kEnough) << "the reader should have had output all along";
    EXPECT_LT(seen.worst_backlog, kBound) << "the server should be held while the reader lags";
    EXPECT_LT(seen.capacity, kBound);
}

TEST_F(MessagesTest, OutputTheLibraryDroppedEndsTheChannelWithItsSentence) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = connect(*sshd, recording_hooks());
    ASSERT_TRUE(client) << client.message();
    SshLogin with_password;
    with_password.password = testpeers::kPassword;
    ASSERT_TRUE(login(**client, with_password));
    // libssh drops a stream's buffer past 256 MiB (a server that ignores the window gets there). Here
    // one-byte reads straight through libssh keep opening its window until it does.
    auto result = rt_.block_on([&]() -> asio::awaitable<std::string> {
        auto channel = co_await (*client)->open_session();
        if (!channel) co_return "open failed";
        (void)co_await (*channel)->request_exec("cat /dev/zero");
        auto first = co_await (*channel)->next_message(10s);
        if (!first || first->kind != Kind::Data) co_return "no output";
        auto core = (*channel)->core();
        auto state = (*channel)->state();
        auto inflate = [](std::shared_ptr<SessionCore> core,
                          std::shared_ptr<ChannelState> st) -> asio::awaitable<bool> {
            auto dropped = [&] {
                return std::string_view(ssh_get_error(core->session()))
                    .starts_with("channel_default_bufferize");
            };
            const auto until = std::chrono::steady_clock::now() + 150s;
            while (std::chrono::steady_clock::now() < until && !core->closed()) {
                if (dropped()) co_return true;
                if (st->arrived[0] > st->taken[0]) {
                    char byte = 0;
                    ssh_channel_read_nonblocking(st->channel, &byte, 1, 0);
                }
                co_await core->wait_progress();
            }
            co_return dropped();
        }(core, state);
        if (!co_await on_strand(core, std::move(inflate))) co_return "libssh never dropped the output";
        // What the channel had taken before the loss is still given, then the channel ends.
        std::string seen;
        for (int i = 0; i < 1000; ++i) {
            auto m = co_await (*channel)->next_message(5s);
            if (!m) co_return seen + "limit";
            if (m->kind == Kind::Gone) co_return seen + "gone";
            if (m->kind != Kind::Data) co_return seen + "other";
            seen = "data,";
        }
        co_return seen + "more";
    }());
    EXPECT_TRUE(result == "gone" || result == "data,gone") << result;
    const auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(kOutputDropped)), lines.end());
}

TEST_F(MessagesTest, ABurstIsTakenInLargePieces) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    // libssh reads 4 KiB of the transport per poll; the pump goes on while more is there, so a reader
    // that keeps up gets a burst in pieces of many packets rather than one small piece per poll.
    auto result = rt_.block_on([&]() -> asio::awaitable<std::pair<std::uint64_t, std::uint64_t>> {
        std::uint64_t bytes = 0, pieces = 0;
        auto channel = co_await client->open_session();
        if (!channel) co_return std::pair{bytes, pieces};
        (void)co_await (*channel)->request_exec("head -c 16000000 /dev/zero");
        for (;;) {
            auto m = co_await (*channel)->next_message(10s, 256 * 1024);
            if (!m || m->kind == Kind::Gone) break;
            if (m->kind != Kind::Data) continue;
            bytes += m->bytes.size();
            ++pieces;
        }
        co_return std::pair{bytes, pieces};
    }());
    EXPECT_EQ(result.first, 16'000'000u);
    ASSERT_GT(result.second, 0u);
    // One piece per 4 KiB poll would average at most 4 KiB; the bound leaves room for a loaded machine,
    // where a reader that keeps up takes what has arrived sooner.
    EXPECT_GT(result.first / result.second, 16u * 1024u) << result.second << " pieces";
}

TEST_F(MessagesTest, RequestsOfOneChannelTakeTurns) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto task = [&]() -> asio::awaitable<std::string> {
        auto channel = co_await client->open_session();
        if (!channel) co_return channel.message();
        Channel* ch = channel->get();
        auto executor = co_await asio::this_coro::executor;
        // The window change is asked for while the terminal request waits for its reply.
        auto pty = asio::co_spawn(executor, ch->request_pty("xterm", 80, 24), asio::use_awaitable);
        auto resize = asio::co_spawn(executor, ch->change_window_size(132, 43), asio::use_awaitable);
        auto [a, b] = co_await (std::move(pty) && std::move(resize));
        if (!a || !b) co_return "request failed";
        (void)co_await ch->request_exec("stty size");
        std::string out;
        for (;;) {
            auto m = co_await ch->next_message(10s);
            if (!m || m->kind == Kind::Gone) break;
            out += m->bytes;
        }
        co_return out;
    };
    auto strand = asio::make_strand(rt_.executor());
    EXPECT_EQ(rt_.block_on(asio::co_spawn(strand, task(), asio::use_awaitable)), "43 132\r\n");
}

TEST_F(MessagesTest, RequestsTheServerRefusesAreNotFailures) {
    SshdOptions options = SshdOptions::root_with_passwords();
    options.extra_lines.push_back("PermitTTY no");
    options.extra_lines.push_back("AcceptEnv QUORV_ACCEPTED");
    options.extra_lines.push_back("X11Forwarding no");
    auto sshd = Sshd::start(options);
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto seen = rt_.block_on([&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        auto channel = co_await client->open_session();
        if (!channel) co_return std::vector<std::string>{channel.message()};
        auto& ch = **channel;
        auto note = [&](const char* what, const Status& st) {
            out.push_back(std::string(what) + (st ? " ok" : " failed: " + st.message()));
        };
        auto st = co_await ch.request_pty("xterm", 80, 24);  // PermitTTY no
        note("pty", st);
        st = co_await ch.request_env("QUORV_REFUSED", "no");
        note("env", st);
        st = co_await ch.request_env("QUORV_ACCEPTED", "yes");
        note("env", st);
        st = co_await ch.request_x11(false, "MIT-MAGIC-COOKIE-1", "00112233445566778899aabbccddeeff", 0);
        note("x11", st);
        st = co_await ch.request_agent_forwarding();
        note("agent", st);
        st = co_await ch.request_exec("echo ${QUORV_REFUSED:-unset} ${QUORV_ACCEPTED:-unset}; tty");
        note("exec", st);
        for (auto& m : co_await messages(ch)) out.push_back(m);
        co_return out;
    }());
    EXPECT_EQ(ends_ordered(seen),
              (std::vector<std::string>{"pty ok", "env ok", "env ok", "x11 ok", "agent ok", "exec ok",
                                        "out:unset yes\nnot a tty\n", "eof", "exit:1", "gone"}));
    // A refused subsystem, then the channel goes on to a shell.
    auto shell = rt_.block_on([&]() -> asio::awaitable<std::vector<std::string>> {
        auto channel = co_await client->open_session();
        if (!channel) co_return std::vector<std::string>{channel.message()};
        std::vector<std::string> out;
        auto st = co_await (*channel)->request_subsystem("no-such-subsystem");
        out.push_back(st ? "subsystem ok" : st.message());
        co_return out;
    }());
    EXPECT_EQ(shell, (std::vector<std::string>{"subsystem ok"}));
}

TEST_F(MessagesTest, ARequestThatCannotBeSentFailsWithTheBareReason) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto seen = rt_.block_on([&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        auto channel = co_await client->open_session();
        if (!channel) co_return std::vector<std::string>{channel.message()};
        co_await (*channel)->close();
        auto pty = co_await (*channel)->request_pty("xterm", 80, 24);
        out.push_back(pty ? "sent" : pty.message());
        auto second = co_await client->open_session();
        if (!second) co_return std::vector<std::string>{second.message()};
        client->disconnect();
        auto shell = co_await (*second)->request_shell();
        out.push_back(shell ? "sent" : shell.message());
        auto m = co_await (*second)->next_message(5s);
        out.push_back(m && m->kind == Kind::Gone ? "gone" : "not gone");
        co_return out;
    }());
    EXPECT_EQ(seen, (std::vector<std::string>{"the channel is closed", "the connection is closed", "gone"}));
}

// Reads the channel until `needle` has come (or 10 s of silence); gives what was read.
asio::awaitable<std::string> read_until(Channel& channel, std::string needle) {
    std::string out;
    while (out.find(needle) == std::string::npos) {
        auto m = co_await channel.next_message(10s);
        if (!m || m->kind == Kind::Gone || m->kind == Kind::Eof) break;
        out += m->bytes;
    }
    co_return out;
}

TEST_F(MessagesTest, TheTerminalSizeFollowsWindowChangesAndABreakIsSent) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto seen = rt_.block_on([&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        auto channel = co_await client->open_session();
        if (!channel) co_return std::vector<std::string>{channel.message()};
        auto& ch = **channel;
        auto st = co_await ch.request_pty("xterm-256color", 100, 30);
        if (!st) co_return std::vector<std::string>{st.message()};
        st = co_await ch.request_exec("stty size; echo TERM=$TERM; read x; stty size; read y; echo end");
        if (!st) co_return std::vector<std::string>{st.message()};
        auto first = co_await read_until(ch, "TERM=xterm-256color");
        out.push_back(first.find("30 100") != std::string::npos ? "30 100" : "first: " + first);
        st = co_await ch.change_window_size(120, 40);
        out.push_back(st ? "resized" : st.message());
        st = co_await ch.write("\n");
        auto second = co_await read_until(ch, "40 120");
        out.push_back(second.find("40 120") != std::string::npos ? "40 120" : "second: " + second);
        st = co_await ch.send_break(200);
        out.push_back(st ? "break sent" : st.message());
        st = co_await ch.write("\n");
        auto last = co_await read_until(ch, "end");
        out.push_back(last.find("end") != std::string::npos ? "end" : "last: " + last);
        co_return out;
    }());
    EXPECT_EQ(seen, (std::vector<std::string>{"30 100", "resized", "40 120", "break sent", "end"}));
}

// The keystroke chaff pings many times a second; the server refuses each ping and libssh warns of
// each refusal. The connection log has that warning once, not once per ping.
TEST_F(MessagesTest, ARefusedPingIsLoggedOnce) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto settings = settings_for(*sshd);
    settings.log_verbosity = 1;
    auto client = connect_over(tcp_transport(sshd->port()), settings, recording_hooks());
    ASSERT_TRUE(client) << client.message();
    SshLogin with_password;
    with_password.password = testpeers::kPassword;
    ASSERT_TRUE(login(**client, with_password));
    const auto before = log_lines().size();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(rt_.block_on((*client)->ping()));
    const auto lines = log_lines();
    std::string added;
    std::size_t about_pings = 0;
    for (std::size_t i = before; i < lines.size(); ++i) {
        added += lines[i] + "\n";
        if (lines[i].find("cancel-tcpip-forward") != std::string::npos) ++about_pings;
    }
    EXPECT_LE(about_pings, 1u) << added;
    EXPECT_LT(lines.size() - before, 5u) << added;
}

TEST_F(MessagesTest, ThePingIsAnsweredAndTakesTurnsWithOtherGlobalRequests) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    auto ping = rt_.block_on(client->ping());
    EXPECT_TRUE(ping) << ping.message();
    // Pings and remote forwards at the same time: each gets its own answer.
    auto results = rt_.block_on([&]() -> asio::awaitable<std::vector<std::string>> {
        auto executor = co_await asio::this_coro::executor;
        std::vector<std::string> out;
        auto pinging = [](std::shared_ptr<Client> c) -> asio::awaitable<std::string> {
            auto st = co_await c->ping();
            co_return st ? "pinged" : "ping: " + st.message();
        };
        auto forwarding = [](std::shared_ptr<Client> c) -> asio::awaitable<std::string> {
            auto bound = co_await c->request_remote_forward("127.0.0.1", 0);
            if (!bound) co_return "forward: " + bound.message();
            co_return *bound != 0 ? "bound" : "forward: port 0";
        };
        for (int i = 0; i < 5; ++i) {
            auto p = asio::co_spawn(executor, pinging(client), asio::use_awaitable);
            auto f = asio::co_spawn(executor, forwarding(client), asio::use_awaitable);
            auto [pinged, bound] = co_await (std::move(p) && std::move(f));
            out.push_back(pinged);
            out.push_back(bound);
        }
        co_return out;
    }());
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i % 2 == 0 ? "pinged" : "bound");
    client->disconnect();
    EXPECT_FALSE(rt_.block_on(client->ping()));
}

// A key exchange asked for on an established session happens: sshd's log shows the second one,
// and the session goes on. A second request right after the first waits that one out and starts
// its own.
TEST_F(MessagesTest, ReKeyingOnRequestStartsANewKeyExchange) {
    auto options = SshdOptions::root_with_passwords();
    options.log_level = "DEBUG1";
    auto sshd = Sshd::start(options);
    auto client = password_login(*sshd);
    ASSERT_TRUE(client);
    const auto exchanges = [&] {
        const std::string log = sshd->log();
        std::size_t n = 0;
        for (std::size_t at = log.find("SSH2_MSG_KEXINIT received"); at != std::string::npos;
             at = log.find("SSH2_MSG_KEXINIT received", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(exchanges(), 1u);
    for (std::size_t asked = 1; asked <= 2; ++asked) {
        auto st = rt_.block_on(client->rekey());
        ASSERT_TRUE(st) << st.message();
        // The session goes on, and the exchange it started is in sshd's log by the time it answers.
        EXPECT_EQ(ends_ordered(rt_.block_on(run(*client, "echo still"))),
                  (std::vector<std::string>{"out:still\n", "eof", "exit:0", "gone"}));
        for (int i = 0; i < 600 && exchanges() < asked + 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(exchanges(), asked + 1) << sshd->log();
    }
}

}  // namespace
}  // namespace quorv::ssh::client::test
