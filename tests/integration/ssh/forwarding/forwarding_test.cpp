// Forwards over a real sshd on 127.0.0.1: local and dynamic listeners, remote forwards (port 0 and
// its notice, SOCKS served from here under PermitRemoteOpen), ExitOnForwardFailure, the channel idle
// limit, and agent forwarding with its refusal when off.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <utility>

#include "client_fixture.hpp"
#include "integration/ssh/agent/test_agent.hpp"
#include "peers/echo.hpp"
#include "peers/process.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/local_forward.hpp"
#include "ssh/forwarding/server_channels.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::forwarding::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using sshconf::DynamicTarget;
using sshconf::TcpListen;
using sshconf::TcpTarget;
using testpeers::EchoServer;
using testpeers::UnixEcho;

// A blocking client socket with a time limit on every read.
class Peer {
  public:
    // A failed connect leaves a negative descriptor and does not throw, so a test checks
    // `connected()` where that matters.
    explicit Peer(std::uint16_t port) : fd_(testpeers::connect_local(port)) {}
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes) {
        // The assertion ends only this method, not the test that called it; it needs a function
        // returning void. The messages here are short enough to be expected in one write.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    // Exactly `n` bytes, or what came before the end or the limit.
    std::string receive(std::size_t n, std::chrono::milliseconds limit = 30s) {
        std::string out;
        // One deadline for all the reads together, so bytes that trickle in cannot stretch the
        // wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Must stop before poll: a negative time there would mean waiting without end.
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // Anything but 1 ends the wait: 0 is the time limit, -1 an error.
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            // Asks for no more than is still missing. What lies beyond `n` bytes stays in the
            // socket for the next call, which matters when an answer follows right behind a SOCKS
            // reply.
            ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    // Ends this side's sending; the connection still receives.
    void end_sending() { ::shutdown(fd_, SHUT_WR); }
    // True when the other side closes within `limit`.
    bool closed_within(std::chrono::milliseconds limit) {
        // Poll reports an end of stream as readable too, so the read has to tell them apart: 0 or
        // an error is a close, a byte is data and gives false. Callers therefore receive all
        // expected bytes first.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        char c;
        return ::read(fd_, &c, 1) <= 0;
    }

  private:
    int fd_ = -1;
};

// Cancels the forward on `port`, then connects to the port as soon as the cancel answers: the
// answer, and the connection's descriptor (closed again) or -1.
asio::awaitable<std::pair<std::string, int>> cancel_then_connect(std::shared_ptr<ForwardRegistry> registry,
                                                                 std::uint16_t port) {
    // The awaitable does not run until it is awaited on the next line.
    auto cancelling = cancel_local_forward(std::move(registry), port);
    std::string answer = co_await std::move(cancelling);
    // A plain blocking call with no co_await before it, so this coroutine does not give way
    // between the answer and the attempt. A listener that was to be closed only later would still
    // take the connection.
    const int fd = testpeers::connect_local(port);
    if (fd >= 0) ::close(fd);
    co_return std::make_pair(std::move(answer), fd);
}

// Builds the string value by value, so zero bytes are kept; a string literal passed as a C string
// would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A SOCKS5 CONNECT to 127.0.0.1:port; the reply's REP byte (-1 when none came).
int socks5_connect(Peer& peer, std::uint16_t port) {
    // The SOCKS5 greeting: version 5, one method offered, method 0 for no login. The answer {5, 0}
    // accepts it.
    peer.send(bytes({5, 1, 0}));
    if (peer.receive(2) != bytes({5, 0})) return -1;
    // Version 5, command 1 for CONNECT, a reserved 0, address type 1 for IPv4, the four address
    // bytes, then the port with its high byte first: 8080 is 31, 144, since 31 * 256 + 144 = 8080.
    peer.send(bytes({5, 1, 0, 1, 127, 0, 0, 1, port >> 8, port & 0xff}));
    std::string reply = peer.receive(10);
    if (reply.size() != 10) return -1;
    // After the REP byte come the reserved 0, type 1 and six zero bytes: the forward names no
    // bound address, on refusal as on success.
    EXPECT_EQ(reply.substr(2), bytes({0, 1, 0, 0, 0, 0, 0, 0}));
    // Through unsigned char, so that a code above 127 cannot turn negative and be taken for the -1
    // of a missing reply. The tests expect 0 for success and 5 for a refused connection.
    return static_cast<unsigned char>(reply[1]);
}

// Adds an echo server as the far target to a client that is already logged in. `attach` puts
// options on the connection and `setup` then starts the forwards they ask for.
class ForwardingTest : public client::test::LoggedInPeerTest {
  protected:
    // Tests call this on its own when they need the state afterwards, to read the grants or to
    // change the options while forwards run.
    std::shared_ptr<ForwardingState> attach(ForwardingOptions options) {
        return attach_forwarding(*client_, std::move(options));
    }

    // Attaching comes first, because the set-up takes its forwards from the state that attaching
    // returns.
    Result<ForwardSetup> setup(ForwardingOptions options) {
        auto state = attach(std::move(options));
        return rt_.block_on(setup_forwardings(handle_, state));
    }

    EchoServer echo_;
};

TEST_F(ForwardingTest, ALocalForwardCarriesBytesToItsTargetAndStopsWhenItsEntryGoes) {
    const std::uint16_t port = testpeers::free_port();
    ForwardingOptions options;
    options.local_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", port}, TcpTarget{"127.0.0.1", echo_.port()}});
    auto started = setup(options);
    ASSERT_TRUE(started) << started.message();
    EXPECT_EQ(started->notices, (std::vector<std::string>{"Forwarding 127.0.0.1:" + std::to_string(port) +
                                                          " -> 127.0.0.1:" + std::to_string(echo_.port())}));
    {
        // The inner block closes this connection before the forward is cancelled, so the cancel is
        // tried on an idle listener.
        Peer peer(port);
        ASSERT_TRUE(peer.connected());
        peer.send("hello through -L");
        EXPECT_EQ(peer.receive(16), "hello through -L");
    }
    // Once the cancel has answered, nothing listens there (tried as the answer comes, before
    // anything else can run), and the same forward can listen again at once.
    auto [answer, after_cancel] = rt_.block_on(cancel_then_connect(started->registry, port));
    EXPECT_EQ(answer, "Canceled forwarding on port " + std::to_string(port));
    // A negative descriptor means that the connect was refused, so the listener was gone when the
    // answer came.
    EXPECT_LT(after_cancel, 0);
    auto again = rt_.block_on(start_local_forward(started->registry, options.local_forwards.front()));
    ASSERT_TRUE(again) << again.message();
    EXPECT_LT(rt_.block_on(cancel_then_connect(started->registry, port)).second, 0);
    // The entry was removed by the cancel just before, so a further cancel finds nothing. For a
    // local forward that is an answer in words, not an error.
    EXPECT_EQ(rt_.block_on(cancel_local_forward(started->registry, port)),
              "Unknown forward " + std::to_string(port));
}

TEST_F(ForwardingTest, ADynamicForwardServesSocks5AndRefusesWhatTheServerCannotReach) {
    const std::uint16_t port = testpeers::free_port();
    ForwardingOptions options;
    options.local_forwards.push_back(ForwardSpec{TcpListen{"127.0.0.1", port}, DynamicTarget{}});
    auto started = setup(options);
    ASSERT_TRUE(started) << started.message();
    EXPECT_EQ(started->notices,
              (std::vector<std::string>{"Forwarding 127.0.0.1:" + std::to_string(port) + " (SOCKS)"}));
    {
        Peer peer(port);
        ASSERT_EQ(socks5_connect(peer, echo_.port()), 0);
        peer.send("socks bytes");
        EXPECT_EQ(peer.receive(11), "socks bytes");
    }
    {
        Peer peer(port);
        // The server's failure to connect has to come back as a proper SOCKS reply; a connection
        // that was just dropped would give -1.
        EXPECT_EQ(socks5_connect(peer, testpeers::free_port()), 5);  // nothing listens there
    }
}

// A client that sends its request and ends its sending at once, before the channel is open (as
// `nc -N` does), gets the whole answer and then the far side's close, through every kind of forward.
TEST_F(ForwardingTest, AClientThatHalfClosesAfterItsRequestGetsTheWholeAnswerThroughEveryForward) {
    const std::uint16_t local_port = testpeers::free_port();
    const std::uint16_t socks_port = testpeers::free_port();
    ForwardingOptions options;
    options.local_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", local_port}, TcpTarget{"127.0.0.1", echo_.port()}});
    options.local_forwards.push_back(ForwardSpec{TcpListen{"127.0.0.1", socks_port}, DynamicTarget{}});
    // Port 0 lets the server choose, so the real port is known only from the grant read below.
    options.remote_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", 0}, TcpTarget{"127.0.0.1", echo_.port()}});
    auto started = setup(options);
    ASSERT_TRUE(started) << started.message();
    auto grants = started->registry->state->grants_snapshot();
    ASSERT_EQ(grants.size(), 1u);
    const auto remote_port = static_cast<std::uint16_t>(grants[0].listen_port);
    const std::string request = "PING\n";
    enum class Kind { local, socks, remote };
    for (auto [kind, label] :
         {std::pair{Kind::local, "LocalForward"}, std::pair{Kind::socks, "DynamicForward"},
          std::pair{Kind::remote, "RemoteForward"}}) {
        // Whether the half-close overtakes the channel's open is a matter of timing, so each kind
        // is tried eight times.
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(std::string(label) + " #" + std::to_string(i));
            Peer peer(kind == Kind::local ? local_port : kind == Kind::socks ? socks_port : remote_port);
            ASSERT_TRUE(peer.connected());
            if (kind == Kind::socks) {
                peer.send(bytes({5, 1, 0}));
                ASSERT_EQ(peer.receive(2), bytes({5, 0}));
                const std::uint16_t port = echo_.port();
                // The request travels in the same write as the CONNECT, before any reply. The
                // forward must keep these five bytes and pass them on once the channel is open.
                peer.send(bytes({5, 1, 0, 1, 127, 0, 0, 1, port >> 8, port & 0xff}) + request);
                peer.end_sending();
                const std::string reply = peer.receive(10);
                ASSERT_EQ(reply.size(), 10u);
                EXPECT_EQ(reply[1], 0) << "the CONNECT was refused";
            } else {
                peer.send(request);
                peer.end_sending();
            }
            // The answer is taken in full before the close is looked for, because `closed_within`
            // would take a leftover byte as a sign that the connection is still open.
            EXPECT_EQ(peer.receive(request.size()), request);
            EXPECT_TRUE(peer.closed_within(30s)) << "the far side's close did not come back";
        }
    }
}

TEST_F(ForwardingTest, ARemoteForwardOnPortZeroNamesItsPortAndItsChannelsReachTheTarget) {
    ForwardingOptions options;
    options.remote_forwards.push_back(
        ForwardSpec{TcpListen{std::nullopt, 0}, TcpTarget{"127.0.0.1", echo_.port()}});
    auto started = setup(options);
    ASSERT_TRUE(started) << started.message();
    auto grants = started->registry->state->grants_snapshot();
    ASSERT_EQ(grants.size(), 1u);
    // A remote forward without a bind host is recorded under "localhost".
    EXPECT_EQ(grants[0].listen_host, "localhost");
    ASSERT_NE(grants[0].listen_port, 0u);
    EXPECT_EQ(started->notices,
              (std::vector<std::string>{"Allocated port " + std::to_string(grants[0].listen_port) +
                                        " for remote forward to 127.0.0.1:" + std::to_string(echo_.port())}));
    {
        Peer peer(static_cast<std::uint16_t>(grants[0].listen_port));
        ASSERT_TRUE(peer.connected());
        peer.send("back through -R");
        EXPECT_EQ(peer.receive(15), "back through -R");
    }
    // The channel of the connection above was matched to its grant and not turned away.
    EXPECT_TRUE(client_->refused_channels().empty());

    // Cancelled: the server stops listening.
    auto cancelled = rt_.block_on(cancel_remote_forward(started->registry, grants[0].listen_port));
    ASSERT_TRUE(cancelled) << cancelled.message();
    EXPECT_EQ(*cancelled, "Canceled remote forwarding on port " + std::to_string(grants[0].listen_port));
    // Tried right after the answer: the cancel must not report success before the server has
    // stopped listening.
    EXPECT_LT(testpeers::connect_local(static_cast<std::uint16_t>(grants[0].listen_port)), 0);
    auto again = rt_.block_on(cancel_remote_forward(started->registry, grants[0].listen_port));
    ASSERT_FALSE(again);
    // Unlike for a local forward, cancelling an unknown remote port is an error and not an answer
    // in words.
    EXPECT_EQ(again.message(), "no such remote forward");
}

// While the connection's lock is held (as it is while a session channel's open waits for a slow
// server's answer), a remote forward is still requested, used and cancelled: the requests wait for
// the server beside the connection's other channels, not behind that open.
TEST_F(ForwardingTest, RemoteForwardsAreRequestedAndCancelledWhileTheConnectionsLockIsHeld) {
    auto state = attach(ForwardingOptions{});
    // Done before the lock is taken, with no forwards asked for. It only supplies the registry, so
    // that the request and the cancel below are all that runs under the lock.
    auto registry = rt_.block_on(setup_forwardings(handle_, state));
    ASSERT_TRUE(registry) << registry.message();
    auto held = handle_->lock.try_lock();
    ASSERT_TRUE(held.has_value());
    ForwardSpec spec{TcpListen{"127.0.0.1", 0}, TcpTarget{"127.0.0.1", echo_.port()}};
    // Let go of the lock before a waiting request's thread is joined, also when a check fails.
    struct Release {
        std::optional<runtime::AsyncMutex::Guard>& held;
        ~Release() { held->unlock(); }
    };
    auto asked = std::async(std::launch::async,
                            [&] { return rt_.block_on(request_remote_forward(registry->registry, spec)); });
    // Declared after `asked`, so destroyed before it. The future of std::async joins its thread
    // when destroyed; were the lock still held then, a request waiting for it would hang the test
    // instead of failing it.
    Release release_asked{held};
    // The lock is held during all of this wait, so a request that needs it cannot be ready and
    // fails here after 20 s.
    ASSERT_EQ(asked.wait_for(20s), std::future_status::ready)
        << "the request waited for the connection's lock";
    auto granted = asked.get();
    ASSERT_TRUE(granted) << granted.message();
    const auto grants = registry->registry->state->grants_snapshot();
    ASSERT_EQ(grants.size(), 1u);
    {
        // Data has to flow under the lock too, which takes in the opening of the channel by the
        // server.
        Peer peer(static_cast<std::uint16_t>(grants[0].listen_port));
        ASSERT_TRUE(peer.connected());
        peer.send("while locked");
        EXPECT_EQ(peer.receive(12), "while locked");
    }
    auto cancel = std::async(std::launch::async, [&] {
        return rt_.block_on(cancel_remote_forward(registry->registry, grants[0].listen_port));
    });
    Release release_cancel{held};
    ASSERT_EQ(cancel.wait_for(20s), std::future_status::ready)
        << "the cancel waited for the connection's lock";
    auto cancelled = cancel.get();
    EXPECT_TRUE(cancelled) << cancelled.message();
}

TEST_F(ForwardingTest, ARemoteForwardToASocketPathReachesTheUnixSocketHere) {
    // Declared before the echo server, so the directory outlives the socket inside it.
    testpeers::TempDir dir("quorv-fwd-unix");
    const auto path = dir.path() / "echo.sock";
    UnixEcho unix_echo(path);
    const std::uint16_t port = testpeers::free_port();
    ForwardingOptions options;
    options.remote_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", port}, sshconf::SocketPath{path.string()}});
    auto started = setup(options);
    ASSERT_TRUE(started) << started.message();
    EXPECT_EQ(started->notices, (std::vector<std::string>{"Remote forwarding 127.0.0.1:" +
                                                          std::to_string(port) + " -> " + path.string()}));
    // The connection is made to the TCP port on the server's side, and the bytes come back from
    // the Unix socket on this side.
    Peer peer(port);
    ASSERT_TRUE(peer.connected());
    peer.send("to a socket");
    EXPECT_EQ(peer.receive(11), "to a socket");
}

TEST_F(ForwardingTest, AForwardedConnectionNobodyAskedForIsRefusedAndTheConnectionGoesOn) {
    auto& log = quorv::test::LogCapture::get("info");
    log.clear();
    // The handler for server-opened channels is in place, but it has no grants to match against.
    attach(ForwardingOptions{});
    // Asked of the server behind forwarding's back: no grant covers its channels.
    auto bound = rt_.block_on(client_->request_remote_forward("127.0.0.1", 0));
    ASSERT_TRUE(bound) << bound.message();
    {
        Peer peer(static_cast<std::uint16_t>(*bound));
        // The server's own listener accepts first, so the connect succeeds. The refusal shows only
        // afterwards, as a close.
        ASSERT_TRUE(peer.connected());
        EXPECT_TRUE(peer.closed_within(10s));
    }
    EXPECT_EQ(client_->refused_channels(), (std::vector<std::string>{"forwarded-tcpip"}));
    EXPECT_EQ(log.count("The server forwarded a connection for 127.0.0.1:" + std::to_string(*bound) +
                        ", which Quorv did not ask for; refused"),
              1u);
    // A new request on the same connection shows that refusing one channel did not end the
    // connection.
    auto second = rt_.block_on(client_->request_remote_forward("127.0.0.1", 0));
    EXPECT_TRUE(second) << second.message();
}

TEST_F(ForwardingTest, ExitOnForwardFailureEndsTheSetUpAtAnOccupiedPortAndCancelsGrantedRemoteForwards) {
    EchoServer occupied;  // holds its port on 127.0.0.1
    ForwardingOptions options;
    options.local_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", occupied.port()}, TcpTarget{"127.0.0.1", echo_.port()}});
    const std::uint16_t second = testpeers::free_port();
    // Comes after the occupied one on purpose: it shows whether the set-up goes on past a failure.
    options.local_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", second}, TcpTarget{"127.0.0.1", echo_.port()}});
    const std::string first_text =
        "127.0.0.1:" + std::to_string(occupied.port()) + " -> 127.0.0.1:" + std::to_string(echo_.port());
    const std::string reason = "cannot listen on 127.0.0.1:" + std::to_string(occupied.port()) + ": ";

    // Tolerated: a warning, then the second forward's notice.
    auto tolerated = setup(options);
    ASSERT_TRUE(tolerated) << tolerated.message();
    // One notice for each forward, in the order they were asked for.
    ASSERT_EQ(tolerated->notices.size(), 2u);
    EXPECT_TRUE(tolerated->notices[0].starts_with("Warning: LocalForward " + first_text + ": " + reason))
        << tolerated->notices[0];
    EXPECT_TRUE(tolerated->notices[1].starts_with("Forwarding 127.0.0.1:" + std::to_string(second)));
    tolerated = make_error("dropped");  // drops the registry: the second forward stops

    // Under ExitOnForwardFailure the first failure is the set-up's error.
    options.exit_on_forward_failure = true;
    // The text is that of the warning above without "Warning: " and with the option's name at the
    // end.
    auto failed = setup(options);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.message().starts_with("LocalForward " + first_text + ": " + reason))
        << failed.message();
    EXPECT_TRUE(failed.message().ends_with(" (ExitOnForwardFailure)")) << failed.message();

    // A remote forward granted before a later failure is cancelled on the server and forgotten.
    ForwardingOptions remote;
    remote.exit_on_forward_failure = true;
    const std::uint16_t remote_port = testpeers::free_port();
    remote.remote_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", remote_port}, TcpTarget{"127.0.0.1", echo_.port()}});
    // This is the later failure: the set-up turns to the tunnel after the remote forward has been
    // granted.
    remote.tunnel = sshconf::TunnelRequest{};
    // Attached separately because a failed set-up returns no registry; the state is the only way
    // left to look at the grants.
    auto state = attach(remote);
    auto aborted = rt_.block_on(setup_forwardings(handle_, state));
    ASSERT_FALSE(aborted);
    EXPECT_TRUE(aborted.message().starts_with("Tunnel: ")) << aborted.message();
    // Both sides are checked: the grant is gone from the state here, and on the next line the
    // server no longer listens.
    EXPECT_TRUE(state->grants_snapshot().empty());
    EXPECT_LT(testpeers::connect_local(remote_port), 0);
}

TEST_F(ForwardingTest, AnIdleForwardedConnectionEndsAfterItsChannelTimeout) {
    auto& log = quorv::test::LogCapture::get("info");
    log.clear();
    const std::uint16_t port = testpeers::free_port();
    ForwardingOptions options;
    // The channel of a local forward has the type "direct-tcpip", so this entry gives it a limit
    // of one second.
    options.channel_timeouts.push_back(
        sshconf::ChannelTimeout{"direct-tcpip", std::chrono::duration<double>(1)});
    options.local_forwards.push_back(
        ForwardSpec{TcpListen{"127.0.0.1", port}, TcpTarget{"127.0.0.1", echo_.port()}});
    auto started = setup(options);
    ASSERT_TRUE(started) << started.message();
    Peer peer(port);
    // One exchange first, so that the channel is known to be open and the idle time counts from
    // this traffic.
    peer.send("x");
    ASSERT_EQ(peer.receive(1), "x");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(peer.closed_within(5s));
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The clock starts only after the echo was read, a little later than the channel's last
    // traffic, so the measured wait can fall just short of the full second. 900 ms leaves room for
    // that.
    EXPECT_GE(waited, 900ms);
    EXPECT_EQ(log.count("Forwarded connection closed after 1s idle (ChannelTimeout)"), 1u);
}

TEST_F(ForwardingTest, ARemoteDynamicForwardOpensWhatPermitRemoteOpenAllows) {
    auto& log = quorv::test::LogCapture::get("info");
    ForwardingOptions options;
    options.remote_forwards.push_back(ForwardSpec{TcpListen{"127.0.0.1", 0}, DynamicTarget{}});
    auto state = attach(options);
    auto started = rt_.block_on(setup_forwardings(handle_, state));
    ASSERT_TRUE(started) << started.message();
    // `at` throws if no grant was recorded, which ends the test cleanly instead of reading past
    // the end.
    const auto port = static_cast<std::uint16_t>(state->grants_snapshot().at(0).listen_port);
    EXPECT_EQ(started->notices, (std::vector<std::string>{"Allocated port " + std::to_string(port) +
                                                          " for remote forward to SOCKS"}));

    using Permit = std::optional<std::vector<std::string>>;
    const std::string echo = std::to_string(echo_.port());
    struct Case {
        Permit permit;
        bool opened;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true},
        {Permit{{"none"}}, false},
        {Permit{{"127.0.0.1:" + echo}}, true},
        {Permit{{"127.0.0.*"}}, true},
        {Permit{{"127.0.0.1:1"}}, false},
        {Permit{{"localhost:" + echo}}, false},  // names are not resolved: the host text must match
        {Permit{{"any"}}, true},
    };
    for (const auto& c : cases) {
        // Works on a copy of the present options and changes one rule in it, so the rest stays as
        // it was attached. The forward is not started again: the rule is read for each SOCKS
        // request.
        auto changed = forwarding_options_snapshot(*state);
        changed.permit_remote_open = c.permit;
        state->set_options(changed);
        // Cleared before the request, so the count below covers this case alone.
        log.clear();
        Peer peer(port);  // the server's listener, used as a program on the server would
        ASSERT_TRUE(peer.connected());
        const std::string label = c.permit && !c.permit->empty() ? c.permit->front() : "(not set)";
        // A forbidden target gets the same code 5 as an unreachable one, so the log line checked
        // below is what shows that the rule was the reason.
        EXPECT_EQ(socks5_connect(peer, echo_.port()), c.opened ? 0 : 5) << label;
        if (c.opened) {
            peer.send("remote socks");
            EXPECT_EQ(peer.receive(12), "remote socks") << label;
        } else {
            EXPECT_EQ(log.count("Remote SOCKS to 127.0.0.1:" + echo + " refused by PermitRemoteOpen"), 1u)
                << label;
        }
    }
}

// "ssh-add -l" run on the server with agent forwarding asked for on its session channel.
struct AgentListing {
    std::string output;
    std::optional<int> status;
};

asio::awaitable<Result<AgentListing>> list_agent_keys(client::Client& client) {
    auto channel = co_await client.open_session();
    if (!channel) co_return channel.error();
    // Asked before the command starts, because the server gives a command its agent socket through
    // the environment it starts with.
    if (auto asked = co_await (*channel)->request_agent_forwarding(); !asked) co_return asked.error();
    // Error output is joined to the normal output, so that the reason for a failed listing appears
    // in the test's failure text.
    if (auto st = co_await (*channel)->exec("ssh-add -l 2>&1"); !st) co_return st.error();
    AgentListing listing;
    std::array<char, 4096> buffer{};
    for (;;) {
        auto n = co_await (*channel)->read(buffer);
        // An error while reading ends the loop just as the end of the output does, and what came
        // so far is kept.
        if (!n || *n == 0) break;
        listing.output.append(buffer.data(), *n);
    }
    // Asked for only once the output is drained. It stays optional because a command can end
    // without a status.
    listing.status = co_await (*channel)->exit_status();
    co_return listing;
}

TEST_F(ForwardingTest, TheHostListsTheForwardedAgentsKeysAndIsRefusedWhenForwardingIsOff) {
    auto& log = quorv::test::LogCapture::get("info");
    testpeers::TempDir dir("quorv-fwd-agent");
    auto key = testpeers::make_key(dir.path(), "id_fwd");
    // Holds the key on this side only; the command on the server can see it through the forwarded
    // channel and no other way.
    agent::test::TestAgent agent(dir.path());
    ASSERT_EQ(agent.add(key.private_key), 0);

    ForwardingOptions on;
    on.agent = agent.socket().string();
    attach(on);
    auto listed = rt_.block_on(list_agent_keys(*client_));
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_NE(listed->output.find(key.fingerprint), std::string::npos) << listed->output;
    EXPECT_EQ(listed->status, 0);

    log.clear();
    // Attaching again on the same client replaces the earlier options, so the next agent channel
    // is judged by these.
    attach(ForwardingOptions{});  // agent forwarding off
    auto refused = rt_.block_on(list_agent_keys(*client_));
    // The session and the command still run; only the agent channel is refused. That is why the
    // call itself succeeds and the refusal is looked for in the output, the status and the log.
    ASSERT_TRUE(refused) << refused.message();
    EXPECT_EQ(refused->output.find(key.fingerprint), std::string::npos) << refused->output;
    EXPECT_NE(refused->status, 0);
    EXPECT_EQ(log.count("The server opened an agent channel, but agent forwarding is off; refused"), 1u);
}

}  // namespace
}  // namespace quorv::ssh::forwarding::test
