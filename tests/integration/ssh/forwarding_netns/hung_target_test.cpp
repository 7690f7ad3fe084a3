// A forward target that never answers: a listener on 127.0.0.1 whose accept queue is full, so the
// SYN of sshd's connect to it is dropped and the server's answer to the channel open does not come
// for a long while. The program runs in a private network namespace of its own (loopback only), and
// the sshd, the echo server and the stuck listener all live in it. While a SOCKS CONNECT to the stuck
// target waits, a CONNECT to a healthy target and a command on the same connection are answered; a
// waiting open whose client leaves is given up. It needs root; under CI it fails without it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.hpp"
#include "peers/echo.hpp"
#include "peers/process.hpp"
#include "runtime/use_tuple.hpp"
#include "sftp/listing.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/local_forward.hpp"
#include "ssh/forwarding/server_channels.hpp"
#include "support/log_capture.hpp"
#include "support/private_netns.hpp"
#include "tunnel/relay.hpp"

namespace quorv::ssh::forwarding::netns_test {

// Why the namespace could not be made ("" once the program runs in it).
std::string& netns_failure() {
    static std::string failure = "the private network namespace was not set up";
    return failure;
}

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using sshconf::DynamicTarget;
using sshconf::TcpListen;
using sshconf::TcpTarget;

// Far below the server's answer limit for an open (30 s), and generous for a loaded machine.
constexpr auto kHealthyLimit = 20s;

// A blocking client socket with a time limit on every read.
class Peer {
  public:
    explicit Peer(std::uint16_t port) : fd_(testpeers::connect_local(port)) {}
    ~Peer() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Leaves as a client that gives up does: the connection reset, not its end of data sent.
    void reset() {
        if (fd_ < 0) return;
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    // Exactly `n` bytes, or what came before the end or the limit.
    std::string receive(std::size_t n, std::chrono::milliseconds limit) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    // True while nothing has come and the other side has not closed.
    bool still_waiting() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

  private:
    int fd_ = -1;
};

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Sends a SOCKS5 greeting and a CONNECT to 127.0.0.1:port; true once the greeting was answered.
bool socks5_ask(Peer& peer, std::uint16_t port) {
    peer.send(bytes({5, 1, 0}));
    if (peer.receive(2, kHealthyLimit) != bytes({5, 0})) return false;
    peer.send(bytes({5, 1, 0, 1, 127, 0, 0, 1, port >> 8, port & 0xff}));
    return true;
}

// The CONNECT's reply code (-1 when no whole reply came within `limit`).
int socks5_reply(Peer& peer, std::chrono::milliseconds limit) {
    std::string reply = peer.receive(10, limit);
    if (reply.size() != 10) return -1;
    return static_cast<unsigned char>(reply[1]);
}

// A listener on 127.0.0.1 that never accepts, its queue filled: later connects to it get no answer.
class StuckListener {
  public:
    StuckListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 0) != 0)
            return;
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        // Connections until one stays unanswered: the queue is then full.
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(c);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 2000) == 0) {
                full_ = true;
                break;
            }
        }
    }
    ~StuckListener() {
        for (int c : fillers_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    bool full() const { return full_; }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

// Lines of `ss` naming connects to 127.0.0.1:port still waiting for their SYN's answer, beyond the
// test's own fillers (`fillers` of them).
int waiting_connects(std::uint16_t port) {
    const std::string command =
        "PATH=/usr/sbin:/usr/bin:/sbin:/bin ss -Htn state syn-sent dst 127.0.0.1:" + std::to_string(port) +
        " | wc -l";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    int lines = -1;
    if (std::fscanf(out, "%d", &lines) != 1) lines = -1;
    ::pclose(out);
    return lines;
}

class HungTarget : public client::test::LoggedInPeerTest {
  protected:
    void SetUp() override {
        if (!netns_failure().empty()) QUORV_SKIP_UNLESS_CI(netns_failure());
        if (testsupport::netns_sh("command -v ss >/dev/null") != 0)
            QUORV_SKIP_UNLESS_CI("ss is not installed");
        LoggedInPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stuck_ = std::make_unique<StuckListener>();
        ASSERT_TRUE(stuck_->full()) << "the stuck listener's queue could not be filled";
        fillers_ = waiting_connects(stuck_->port());
        ASSERT_GE(fillers_, 0);
    }

    // A dynamic forward, and a LocalForward to the stuck target, on free ports of this connection.
    void start_forwards() {
        socks_port_ = testpeers::free_port();
        to_stuck_port_ = testpeers::free_port();
        ForwardingOptions options;
        options.local_forwards.push_back(ForwardSpec{TcpListen{"127.0.0.1", socks_port_}, DynamicTarget{}});
        options.local_forwards.push_back(
            ForwardSpec{TcpListen{"127.0.0.1", to_stuck_port_}, TcpTarget{"127.0.0.1", stuck_->port()}});
        auto state = attach_forwarding(*client_, options);
        auto started = rt_.block_on(setup_forwardings(handle_, state));
        ASSERT_TRUE(started) << started.message();
        registry_ = started->registry;
    }

    // Waits (a bounded while) until sshd has one more connect to the stuck target under way than
    // `before`: an open is then waiting for the server's answer.
    bool server_connect_pending(int before) {
        for (int i = 0; i < 200; ++i) {
            if (waiting_connects(stuck_->port()) > before) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool server_connect_pending() { return server_connect_pending(fillers_); }

    testpeers::EchoServer echo_;
    std::unique_ptr<StuckListener> stuck_;
    int fillers_ = 0;
    std::shared_ptr<ForwardRegistry> registry_;
    std::uint16_t socks_port_ = 0;
    std::uint16_t to_stuck_port_ = 0;
};

TEST_F(HungTarget, WhileAConnectToItWaitsAHealthyConnectAndAListingOnTheSameConnectionAreAnswered) {
    ASSERT_NO_FATAL_FAILURE(start_forwards());
    const std::uint16_t port = socks_port_;
    Peer hung(port);
    ASSERT_TRUE(socks5_ask(hung, stuck_->port()));
    ASSERT_TRUE(server_connect_pending()) << "sshd never started its connect to the stuck target";

    // The file browser's listing and a healthy CONNECT at the same time, both answered by one
    // common point far before the stuck open's limit.
    const auto by = std::chrono::steady_clock::now() + kHealthyLimit;
    auto left = [by] {
        return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 by - std::chrono::steady_clock::now()));
    };
    auto listing = std::async(std::launch::async, [&] { return rt_.block_on(sftp::list_dir(handle_, "/")); });
    Peer healthy(port);
    ASSERT_TRUE(socks5_ask(healthy, echo_.port()));
    EXPECT_EQ(socks5_reply(healthy, left()), 0) << "the healthy CONNECT waited behind the hung one";
    healthy.send("through the proxy");
    EXPECT_EQ(healthy.receive(17, left()), "through the proxy");
    ASSERT_EQ(listing.wait_for(left()), std::future_status::ready)
        << "the listing waited behind the hung one";
    auto listed = listing.get();
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(),
                            [](const sftp::FileEntry& e) { return e.name == "etc" && e.isDirectory; }));

    // Both were answered while the stuck target's CONNECT still waits for the server.
    EXPECT_TRUE(hung.still_waiting());
}

TEST_F(HungTarget, AWaitingOpenWhoseClientLeavesIsGivenUpAndTheConnectionGoesOn) {
    auto& log = test::LogCapture::get();
    ASSERT_NO_FATAL_FAILURE(start_forwards());
    const std::string target = "127.0.0.1:" + std::to_string(stuck_->port());
    const std::string refused = "Forward to " + target + " refused";
    const std::string given_up =
        "the client closed its connection before the server answered the request to open a channel to " +
        target;
    struct Case {
        const char* label;
        bool socks;  // a SOCKS CONNECT; else a LocalForward client that speaks first
    };
    for (const Case& c :
         {Case{"a SOCKS client", true}, Case{"a LocalForward client that sent a request", false}}) {
        const int before = waiting_connects(stuck_->port());
        {
            Peer hung(c.socks ? socks_port_ : to_stuck_port_);
            ASSERT_TRUE(hung.connected()) << c.label;
            if (c.socks)
                ASSERT_TRUE(socks5_ask(hung, stuck_->port())) << c.label;
            else
                hung.send("GET / HTTP/1.0\r\n\r\n");
            ASSERT_TRUE(server_connect_pending(before)) << c.label << ": sshd never started its connect";
            log.clear();
            hung.reset();
        }
        // The client is gone: its open ends long before the server's answer could come.
        const auto end = std::chrono::steady_clock::now() + kHealthyLimit;
        while (log.count({refused, given_up}) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(log.count({refused, given_up}), 1u) << c.label;
        EXPECT_EQ(log.count("within 30 seconds"), 0u) << c.label;
    }

    // The connection goes on: a command answers, and a new CONNECT through the proxy carries bytes.
    client::ExecLimits limits{kHealthyLimit, client::kExecOutputLimit, kHealthyLimit};
    auto echoed = rt_.block_on(client::exec_command(handle_, "echo still here", limits));
    ASSERT_TRUE(echoed) << echoed.message();
    EXPECT_EQ(*echoed, "still here\n");
    Peer healthy(socks_port_);
    ASSERT_TRUE(socks5_ask(healthy, echo_.port()));
    EXPECT_EQ(socks5_reply(healthy, kHealthyLimit), 0);
    healthy.send("after");
    EXPECT_EQ(healthy.receive(5, kHealthyLimit), "after");
}

TEST_F(HungTarget, AnOpenTheServerNeverAnswersEndsAtItsOwnLimitWithItsOwnSentence) {
    auto& log = test::LogCapture::get();
    ASSERT_NO_FATAL_FAILURE(start_forwards());
    const std::string target = "127.0.0.1:" + std::to_string(stuck_->port());
    Peer hung(socks_port_);
    ASSERT_TRUE(socks5_ask(hung, stuck_->port()));
    ASSERT_TRUE(server_connect_pending()) << "sshd never started its connect to the stuck target";
    // The SOCKS client is told of the failure once the open's limit (30 s) has passed.
    const int reply = socks5_reply(hung, 90s);
    EXPECT_GT(reply, 0);
    EXPECT_EQ(log.count({"Forward to " + target + " refused",
                         "the server did not answer the request to open a channel to " + target +
                             " within 30 seconds"}),
              1u);
    // The connection goes on.
    auto listed = rt_.block_on(sftp::list_dir(handle_, "/"));
    ASSERT_TRUE(listed) << listed.message();
}

// A Local tunnel's relay for one accepted client, to the stuck target: its open is given up when
// the client leaves, with the relay's own sentence.
asio::awaitable<Status> accept_and_relay(asio::ip::tcp::acceptor& acceptor,
                                         std::shared_ptr<SharedConnection> handle, std::uint16_t target) {
    auto [ec, local] = co_await acceptor.async_accept(runtime::kUseTuple);
    if (ec) co_return make_error(Errc::io, ec.message());
    co_return co_await tunnel::relay_tunnel_connection(std::move(local), std::move(handle), "127.0.0.1",
                                                       target);
}

TEST_F(HungTarget, ALocalTunnelsWaitingOpenEndsWhenItsClientLeaves) {
    asio::ip::tcp::acceptor acceptor(rt_.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    auto client = std::make_unique<Peer>(acceptor.local_endpoint().port());
    ASSERT_TRUE(client->connected());
    auto relay = std::async(std::launch::async, [&] {
        return rt_.block_on(accept_and_relay(acceptor, handle_, stuck_->port()));
    });
    ASSERT_TRUE(server_connect_pending()) << "sshd never started its connect to the stuck target";
    client->reset();
    client.reset();
    ASSERT_EQ(relay.wait_for(kHealthyLimit), std::future_status::ready) << "the relay waited on";
    Status relayed = relay.get();
    ASSERT_FALSE(relayed);
    EXPECT_EQ(
        relayed.message(),
        "IO error: Failed to open direct-tcpip channel: the client closed its connection before the server "
        "answered the request to open a channel to 127.0.0.1:" +
            std::to_string(stuck_->port()));
}

}  // namespace
}  // namespace quorv::ssh::forwarding::netns_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread starts: the namespace is the whole process's.
    quorv::ssh::forwarding::netns_test::netns_failure() = quorv::testsupport::enter_private_netns();
    return RUN_ALL_TESTS();
}
