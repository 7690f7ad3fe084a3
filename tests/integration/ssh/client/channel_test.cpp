// Channels over a real sshd: exec with its output and exit status, large writes, direct-tcpip,
// a second session carried by a relayed channel (a jump host), server-opened channels refused,
// bytes read ahead of the session handed back to it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "client_fixture.hpp"
#include "peers/echo.hpp"
#include "peers/process.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::client::test {
namespace {

namespace asio = boost::asio;
using testpeers::EchoServer;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Reads a channel to its end.
asio::awaitable<std::string> read_all(Channel& channel) {
    std::string out;
    std::array<char, 8192> buffer{};
    for (;;) {
        auto n = co_await channel.read(buffer);
        // An error ends the loop just as the end of the stream does, and the caller gets what had
        // arrived by then; a broken channel therefore shows up as short output.
        if (!n || *n == 0) break;
        out.append(buffer.data(), *n);
    }
    co_return out;
}

struct ExecResult {
    std::string output;
    // Optional because a command can end without an exit status, for instance when a signal kills
    // it. Comparing it with a number fails when it is empty.
    std::optional<int> status;
};

// The command is taken by value and so lives in the coroutine frame; the client is a reference and
// must outlive the run.
asio::awaitable<Result<ExecResult>> run_command(Client& client, std::string command) {
    auto channel = co_await client.open_session();
    if (!channel) co_return channel.error();
    if (auto st = co_await (*channel)->exec(command); !st) co_return st.error();
    ExecResult r;
    // The output is drained before the status is asked for. A command with more output than the
    // channel's window would otherwise block on writing and never exit.
    r.output = co_await read_all(**channel);
    r.status = co_await (*channel)->exit_status();
    co_return r;
}

class ChannelTest : public ClientPeerTest {
  protected:
    std::shared_ptr<Client> logged_in(const Sshd& sshd) {
        auto client = connect(sshd);
        EXPECT_TRUE(client) << client.message();
        // The failure above is non-fatal, so a null pointer tells the test to stop; callers check
        // it with ASSERT_TRUE before using the client.
        if (!client) return nullptr;
        SshLogin login;
        login.password = testpeers::kPassword;
        // The local variable hides the fixture's method of the same name, hence the "this->".
        auto st = this->login(**client, login);
        EXPECT_TRUE(st) << st.message();
        return *client;
    }
};

TEST_F(ChannelTest, ExecGivesTheOutputAndTheExitStatus) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = logged_in(*sshd);
    ASSERT_TRUE(client);
    auto hi = rt_.block_on(run_command(*client, "echo hi"));
    ASSERT_TRUE(hi) << hi.message();
    EXPECT_EQ(hi->output, "hi\n");
    EXPECT_EQ(hi->status, 0);
    // The output has no newline at its end and the status isn't zero, so neither an added line end
    // nor a default status of 0 would pass.
    auto three = rt_.block_on(run_command(*client, "printf out; exit 3"));
    ASSERT_TRUE(three) << three.message();
    EXPECT_EQ(three->output, "out");
    EXPECT_EQ(three->status, 3);
}

TEST_F(ChannelTest, SeveralChannelsRunAtOnceOnOneSession) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = logged_in(*sshd);
    ASSERT_TRUE(client);
    std::vector<std::future<Result<ExecResult>>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            // Each thread blocks in its own block_on, and the sleep keeps the four commands alive
            // long enough to overlap on the one session.
            return rt_.block_on(run_command(*client, "sleep 0.2; echo " + std::to_string(i)));
        }));
    for (int i = 0; i < 4; ++i) {
        // The results are collected by index, whatever order the commands finish in. Each number
        // must come back on the channel that asked for it, so output mixed up between channels
        // would be noticed.
        auto r = runs[static_cast<std::size_t>(i)].get();
        ASSERT_TRUE(r) << r.message();
        EXPECT_EQ(r->output, std::to_string(i) + "\n");
        EXPECT_EQ(r->status, 0);
    }
}

TEST_F(ChannelTest, AWriteLargerThanTheWindowArrivesWhole) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = logged_in(*sshd);
    ASSERT_TRUE(client);
    std::string data;
    // Slightly more than 3 MiB of numbered lines: a piece that is lost, repeated or out of order
    // changes the text, which a run of equal bytes might not reveal.
    for (int i = 0; data.size() < 3 * 1024 * 1024; ++i) data += "line " + std::to_string(i) + "\n";
    // The closure is a temporary, but it lives to the end of this full statement, and block_on
    // returns before that, so the captures by reference stay valid.
    auto echoed = rt_.block_on([&]() -> asio::awaitable<Result<std::string>> {
        auto channel = co_await client->open_session();
        if (!channel) co_return channel.error();
        if (auto st = co_await (*channel)->exec("cat"); !st) co_return st.error();
        // Read while writing: cat blocks once its output is not read.
        std::string out;
        auto ex = co_await asio::this_coro::executor;
        std::atomic<bool> written{false};
        Status write_status;
        // The writer becomes a coroutine of its own on the same executor, so that the read below
        // can go on while the write waits for window space. Done one after the other, the two
        // sides would wait for each other.
        asio::co_spawn(
            ex,
            [&]() -> asio::awaitable<void> {
                write_status = co_await (*channel)->write(data);
                // cat ends only when its input does. Without this end-of-file the reading side
                // would never see the end of the channel.
                if (write_status) write_status = co_await (*channel)->send_eof();
                written = true;
            },
            asio::detached);
        out = co_await read_all(**channel);
        if (!write_status) co_return write_status.error();
        co_return out;
    }());
    ASSERT_TRUE(echoed) << echoed.message();
    EXPECT_EQ(echoed->size(), data.size());
    // A plain bool is compared so that a mismatch doesn't print megabytes of text.
    EXPECT_TRUE(*echoed == data);
}

TEST_F(ChannelTest, DirectTcpipReachesALocalServer) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = logged_in(*sshd);
    ASSERT_TRUE(client);
    EchoServer echo;
    auto reply = rt_.block_on([&]() -> asio::awaitable<Result<std::string>> {
        auto channel = co_await client->open_direct_tcpip("127.0.0.1", echo.port(), "127.0.0.1", 40000);
        if (!channel) co_return channel.error();
        if (auto st = co_await (*channel)->write("ping over ssh"); !st) co_return st.error();
        std::string out;
        std::array<char, 64> buffer{};
        // 13 is the length of "ping over ssh". The reply may arrive in several pieces, and since
        // this side sends no end-of-file, the loop counts bytes and doesn't wait for the stream to
        // end.
        while (out.size() < 13) {
            auto n = co_await (*channel)->read(buffer);
            if (!n) co_return n.error();
            if (*n == 0) break;
            out.append(buffer.data(), *n);
        }
        co_return out;
    }());
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(*reply, "ping over ssh");
}

TEST_F(ChannelTest, ARelayedChannelCarriesTheNextHopsSession) {
    auto target = Sshd::start(SshdOptions::root_with_passwords());
    SshdOptions hop_options = SshdOptions::unprivileged_keys_only();
    // Limits the hop's forwarding to the target's port, so the channel opened later proves that
    // this one path works, and the other server below can show a refusal.
    hop_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto hop = Sshd::start(hop_options);
    testpeers::TempDir keys;
    auto key = testpeers::make_key(keys.path(), "hop");
    hop->authorize(key);

    auto first = connect(*hop);
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(login(**first, SshLogin{KeyFromFile{key.private_key.string()}, {}, {}, false}));

    // The hop refuses what PermitOpen does not allow.
    EchoServer other;
    // Tried first on the same session, so the relay that follows also shows that a refused channel
    // does the session no harm.
    auto refused = rt_.block_on((*first)->open_direct_tcpip("127.0.0.1", other.port(), "127.0.0.1", 0));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(SshError::is(refused.error(), SshError::Kind::channel_error)) << refused.message();

    auto channel = rt_.block_on((*first)->open_direct_tcpip("127.0.0.1", target->port(), "127.0.0.1", 0));
    ASSERT_TRUE(channel) << channel.message();
    // The channel is moved in, so from here on the transport is the only handle to it, and the
    // second session's bytes travel inside the first session.
    auto transport = channel_transport(std::move(*channel));
    ASSERT_TRUE(transport) << transport.message();
    std::optional<HostKey> seen;
    ClientHooks hooks;
    // The hook stores the key it is shown and accepts it, which lets the test compare the key
    // after the connection is up.
    hooks.check_host_key = [&](const HostKey& k) -> asio::awaitable<Status> {
        seen = k;
        co_return ok_status();
    };
    auto second = connect_over(std::move(*transport), settings_for(*target), hooks);
    ASSERT_TRUE(second) << second.message();
    ASSERT_TRUE(seen);
    // The key is the target's and not the hop's: the second handshake really ran end to end, with
    // the hop only passing bytes along.
    EXPECT_EQ(seen->fingerprint, target->host_key().fingerprint);
    SshLogin login;
    login.password = testpeers::kPassword;
    ASSERT_TRUE(this->login(**second, login));
    auto hi = rt_.block_on(run_command(**second, "echo hi"));
    ASSERT_TRUE(hi) << hi.message();
    EXPECT_EQ(hi->output, "hi\n");

    // Dropping the second session releases the relay and its channel; the hop goes on.
    second->reset();
    // A command on the first session shows that giving up the relay closed just its channel and
    // not the connection beneath it.
    auto again = rt_.block_on(run_command(**first, "echo still here"));
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(again->output, "still here\n");
}

// Three sessions nested in one another: the second runs in a channel of the first, the third in a
// channel of the second. Each inner one needs the outer ones to stay alive, so all three clients
// are kept to the end of the test.
TEST_F(ChannelTest, AChainOfThreeHostsEachAllowingOnlyTheNext) {
    auto target = Sshd::start(SshdOptions::root_with_passwords());
    SshdOptions second_options = SshdOptions::unprivileged_keys_only();
    second_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto second = Sshd::start(second_options);
    SshdOptions first_options = SshdOptions::unprivileged_keys_only();
    first_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(second->port()));
    auto first = Sshd::start(first_options);
    testpeers::TempDir keys;
    auto key = testpeers::make_key(keys.path(), "chain");
    first->authorize(key);
    second->authorize(key);
    SshLogin key_login{KeyFromFile{key.private_key.string()}, {}, {}, false};

    auto hop1 = connect(*first);
    ASSERT_TRUE(hop1) << hop1.message();
    ASSERT_TRUE(login(**hop1, key_login));
    // The first hop may not reach the target directly.
    auto skip = rt_.block_on((*hop1)->open_direct_tcpip("127.0.0.1", target->port(), "127.0.0.1", 0));
    // Without this refusal the chain would prove little, as the target could have been reached
    // through the first hop alone.
    EXPECT_FALSE(skip);

    auto to_second = rt_.block_on((*hop1)->open_direct_tcpip("127.0.0.1", second->port(), "127.0.0.1", 0));
    ASSERT_TRUE(to_second) << to_second.message();
    auto t1 = channel_transport(std::move(*to_second));
    ASSERT_TRUE(t1);
    auto hop2 = connect_over(std::move(*t1), settings_for(*second));
    ASSERT_TRUE(hop2) << hop2.message();
    ASSERT_TRUE(login(**hop2, key_login));

    // Opened on the second session, so it is the second server that connects to the target, as its
    // PermitOpen allows.
    auto to_target = rt_.block_on((*hop2)->open_direct_tcpip("127.0.0.1", target->port(), "127.0.0.1", 0));
    ASSERT_TRUE(to_target) << to_target.message();
    auto t2 = channel_transport(std::move(*to_target));
    ASSERT_TRUE(t2);
    auto end = connect_over(std::move(*t2), settings_for(*target));
    ASSERT_TRUE(end) << end.message();
    SshLogin password;
    password.password = testpeers::kPassword;
    ASSERT_TRUE(login(**end, password));
    auto hi = rt_.block_on(run_command(**end, "echo three hops"));
    ASSERT_TRUE(hi) << hi.message();
    EXPECT_EQ(hi->output, "three hops\n");
}

// The source port of the last connection `sshd` logged, and whether that connection has ended.
std::string last_connection(const Sshd& sshd) {
    auto log = sshd.log();
    auto pos = log.rfind("Connection from 127.0.0.1 port ");
    if (pos == std::string::npos) return {};
    pos += std::string_view("Connection from ").size();
    auto end = log.find(' ', log.find("port ", pos) + 5);
    return log.substr(pos, end - pos);
}
bool ended(const Sshd& sshd, const std::string& who) {
    // sshd logs the end of a connection in its own time, so the log is polled: 3000 rounds of 10
    // ms, about 30 seconds, before giving up.
    for (int i = 0; i < 3000; ++i) {
        auto log = sshd.log();
        if (log.find("closed by " + who) != std::string::npos ||
            log.find("reset by " + who) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(ChannelTest, ARelayIsReleasedWhenTheNextHopFailsOrItsTransportIsDropped) {
    auto target = Sshd::start(SshdOptions::root_with_passwords());
    SshdOptions hop_options = SshdOptions::unprivileged_keys_only();
    hop_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto hop = Sshd::start(hop_options);
    testpeers::TempDir keys;
    auto key = testpeers::make_key(keys.path(), "hop");
    hop->authorize(key);
    auto first = connect(*hop);
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(login(**first, SshLogin{KeyFromFile{key.private_key.string()}, {}, {}, false}));

    // The next hop's connect fails (its host key is refused): the relay and its channel go.
    auto channel = rt_.block_on((*first)->open_direct_tcpip("127.0.0.1", target->port(), "127.0.0.1", 0));
    ASSERT_TRUE(channel) << channel.message();
    auto transport = channel_transport(std::move(*channel));
    ASSERT_TRUE(transport) << transport.message();
    ClientHooks refusing;
    // Refusing the host key makes the connect fail in the middle of the handshake, when the relay
    // is already carrying bytes.
    refusing.check_host_key = [](const HostKey&) -> asio::awaitable<Status> {
        co_return SshError::connection_failed("Host key verification failed").to_error();
    };
    auto second = connect_over(std::move(*transport), settings_for(*target), refusing);
    ASSERT_FALSE(second);
    // The target sees the relay as a TCP connection coming from the hop. Its log is thus an
    // outside witness of the release, independent of what the client believes.
    auto who = last_connection(*target);
    ASSERT_FALSE(who.empty()) << target->log();
    EXPECT_TRUE(ended(*target, who)) << target->log();

    // A relayed transport that is never used is released when dropped.
    auto unused = rt_.block_on((*first)->open_direct_tcpip("127.0.0.1", target->port(), "127.0.0.1", 0));
    ASSERT_TRUE(unused) << unused.message();
    auto idle = channel_transport(std::move(*unused));
    ASSERT_TRUE(idle);
    // The hop connects to the target as soon as the channel opens, even though no SSH bytes
    // follow. Waiting for a connection other than the first makes sure that the check below
    // watches the idle one.
    for (int i = 0; i < 3000 && last_connection(*target) == who; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto idle_who = last_connection(*target);
    ASSERT_NE(idle_who, who);
    // Assigning an error replaces the transport held in the result and so destroys it, which is
    // the drop under test.
    idle = make_error("dropped");
    EXPECT_TRUE(ended(*target, idle_who)) << target->log();

    // The hop's session goes on.
    auto again = rt_.block_on(run_command(**first, "echo still here"));
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(again->output, "still here\n");
}

TEST_F(ChannelTest, AChannelTheServerOpensIsRefusedAndTheSessionGoesOn) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = logged_in(*sshd);
    ASSERT_TRUE(client);
    // Port 0 leaves the choice to the server, and the result is the port it bound.
    auto bound = rt_.block_on(client->request_remote_forward("127.0.0.1", 0));
    ASSERT_TRUE(bound) << bound.message();
    ASSERT_NE(*bound, 0);
    // A connection to the forwarded port makes the server open "forwarded-tcpip" towards us.
    int fd = testpeers::connect_local(*bound);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    // Waits up to 10 seconds for the socket to become readable, so a connection that is never
    // closed fails here and doesn't hang the read below.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    EXPECT_EQ(::read(fd, &c, 1), 0);  // closed by the server after our refusal
    ::close(fd);
    // An exact list: one refusal, recorded under the channel type the server asked for.
    EXPECT_EQ(client->refused_channels(), (std::vector<std::string>{"forwarded-tcpip"}));
    auto hi = rt_.block_on(run_command(*client, "echo hi"));
    ASSERT_TRUE(hi) << hi.message();
    EXPECT_EQ(hi->output, "hi\n");
    EXPECT_NE(sshd->log().find("open failed"), std::string::npos) << sshd->log();
}

TEST_F(ChannelTest, BytesReadAheadOfTheSessionAreReadFirst) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    Transport transport = tcp_transport(sshd->port());
    // Read part of the server's identification line, as a proxy's reply reader might.
    std::string early(10, '\0');
    std::size_t got = 0;
    // A read on a stream may return fewer bytes than asked for, so the loop goes on until all 10
    // are there. The server sends its identification line without waiting for the client, so
    // nothing has to be written first.
    while (got < early.size()) {
        ssize_t n = ::read(transport.fd.get(), early.data() + got, early.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ASSERT_TRUE(early.starts_with("SSH-2.0-"));
    // These bytes are already gone from the socket. Unless the session gets them back ahead of the
    // rest, it would see the identification line starting in the middle.
    transport.surplus = early;
    auto settings = settings_for(*sshd);
    // Set so that libssh has records to write while connecting; log_lines() is checked for them
    // below.
    settings.log_verbosity = 3;
    auto client = connect_over(std::move(transport), settings, recording_hooks());
    // Collected before the assertion, so a failed connect prints them together with the server's
    // log.
    std::string lines;
    for (const auto& l : log_lines()) lines += l + "\n";
    ASSERT_TRUE(client) << client.message() << "\n" << lines << sshd->log();
    EXPECT_FALSE(log_lines().empty()) << "libssh's records reach the connection log";
    SshLogin login;
    login.password = testpeers::kPassword;
    ASSERT_TRUE(this->login(**client, login));
    auto hi = rt_.block_on(run_command(**client, "echo hi"));
    ASSERT_TRUE(hi) << hi.message();
    EXPECT_EQ(hi->output, "hi\n");
}

TEST_F(ChannelTest, ASessionRunsOverASocksTunnelOfOpenSsh) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    testpeers::TempDir keys;
    auto key = testpeers::make_key(keys.path(), "socks");
    sshd->authorize(key);
    std::uint16_t socks_port = testpeers::free_port();
    auto proxy = testpeers::start_socks_proxy(*sshd, key, socks_port);
    // A bare SOCKS5 CONNECT to the sshd itself, then the SSH session over that stream.
    Transport transport = tcp_transport(socks_port);
    // A borrowed descriptor: the transport keeps ownership until it is moved into connect_over,
    // and the raw number isn't used after that.
    int fd = transport.fd.get();
    // SOCKS version 5, one method offered, and that method is 0, no authentication. The proxy's
    // second answer byte must be the same 0.
    const unsigned char greeting[] = {5, 1, 0};
    ASSERT_EQ(::write(fd, greeting, 3), 3);
    unsigned char choice[2];
    ASSERT_EQ(::read(fd, choice, 2), 2);
    ASSERT_EQ(choice[1], 0);
    unsigned char request[] = {5,
                               1,
                               0,
                               1,
                               127,
                               0,
                               0,
                               1,
                               static_cast<unsigned char>(sshd->port() >> 8),
                               static_cast<unsigned char>(sshd->port() & 0xff)};
    ASSERT_EQ(::write(fd, request, sizeof request), static_cast<ssize_t>(sizeof request));
    // With an IPv4 address the reply is 4 + 4 + 2 = 10 bytes. Exactly that many must be consumed:
    // one fewer leaves a stray byte in front of the SSH stream, one more takes the first byte of
    // the server's identification line.
    unsigned char reply[10];
    std::size_t got = 0;
    while (got < sizeof reply) {
        ssize_t n = ::read(fd, reply + got, sizeof reply - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(reply[1], 0);
    auto client = connect_over(std::move(transport), settings_for(*sshd));
    ASSERT_TRUE(client) << client.message();
    SshLogin login;
    login.password = testpeers::kPassword;
    ASSERT_TRUE(this->login(**client, login));
    auto hi = rt_.block_on(run_command(**client, "echo hi"));
    ASSERT_TRUE(hi) << hi.message();
    EXPECT_EQ(hi->output, "hi\n");
}

TEST_F(ChannelTest, DisconnectEndsTheSessionAndItsChannels) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = logged_in(*sshd);
    ASSERT_TRUE(client);
    auto channel = rt_.block_on(client->open_session());
    ASSERT_TRUE(channel) << channel.message();
    // The command prints nothing, so a read on this channel stays pending until something else
    // ends it.
    ASSERT_TRUE(rt_.block_on((*channel)->exec("sleep 30")));
    EXPECT_FALSE(client->is_closed());
    auto reader = std::async(std::launch::async, [&] {
        std::array<char, 16> buffer{};
        return rt_.block_on((*channel)->read(buffer));
    });
    // Gives the other thread time to enter its read, so that disconnect() meets a read already
    // waiting and not one that starts afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->disconnect();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto r = reader.get();
    // Either an error or a plain end of stream will do; what counts is that the waiting read
    // returns without data.
    EXPECT_TRUE(!r || *r == 0);
    EXPECT_TRUE(client->is_closed());
    // A closed session must answer a new request with an error and not leave the caller waiting.
    auto late = rt_.block_on(client->open_session());
    EXPECT_FALSE(late);
}

}  // namespace
}  // namespace quorv::ssh::client::test
