// The socket connect against listeners on the loopback interface.
#include "ssh/net/connect_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "ssh/base/fd.hpp"

namespace quorv::ssh::net {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 (or ::1) that never accepts: connects complete into its backlog.
struct Listener {
    explicit Listener(int backlog = 16, bool v6 = false) {
        fd = UniqueFd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            ok = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        ok = ok && ::listen(fd.get(), backlog) == 0;
        sockaddr_storage s{};
        socklen_t len = sizeof s;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&s), &len);
        port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    }
    // The peer address of the next queued connection.
    std::string accept_peer() {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        UniqueFd c(::accept(fd.get(), reinterpret_cast<sockaddr*>(&a), &len));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return c ? text : "";
    }
    UniqueFd fd;
    std::uint16_t port = 0;
    bool ok = false;
};

// A port nothing listens on.
std::uint16_t closed_port() {
    Listener l;
    return l.port;  // closed when `l` goes
}

struct Outcome {
    std::string error;  // empty on success
    int option_nodelay = -1;
    int option_keepalive = -1;
    int option_tos = -1;
    std::string local;
    std::chrono::milliseconds took{};
};

int get_int(tcp::socket& s, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    ::getsockopt(s.native_handle(), level, name, &value, &len);
    return value;
}

class SshConnectSocket : public ::testing::Test {
  protected:
    Outcome connect(std::string host, std::uint16_t port, SocketOptions options, bool interactive) {
        return runtime.block_on([](std::string host, std::uint16_t port, SocketOptions options,
                                   bool interactive) -> boost::asio::awaitable<Outcome> {
            const auto start = Clock::now();
            auto socket = co_await connect_socket(host, port, options, interactive);
            Outcome out;
            out.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            if (!socket) {
                out.error = socket.message();
                co_return out;
            }
            out.option_nodelay = get_int(*socket, IPPROTO_TCP, TCP_NODELAY);
            out.option_keepalive = get_int(*socket, SOL_SOCKET, SO_KEEPALIVE);
            out.option_tos = get_int(*socket, IPPROTO_IP, IP_TOS);
            out.local = socket->local_endpoint().address().to_string();
            co_return out;
        }(std::move(host), port, std::move(options), interactive));
    }

    runtime::Runtime runtime{2, 2};
};

TEST_F(SshConnectSocket, RefusedPortNamesTheAddress) {
    const auto port = closed_port();
    auto out = connect("127.0.0.1", port, {}, true);
    EXPECT_EQ(out.error, "connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST_F(SshConnectSocket, AttemptsArePausedOneSecondApartAndZeroCountsAsOne) {
    const auto port = closed_port();
    SocketOptions options;
    options.connection_attempts = 0;
    auto once = connect("127.0.0.1", port, options, false);
    EXPECT_LT(once.took, 500ms);
    options.connection_attempts = 3;
    auto thrice = connect("127.0.0.1", port, options, false);
    EXPECT_GE(thrice.took, 2000ms);
    EXPECT_LT(thrice.took, 3500ms);
    EXPECT_EQ(thrice.error, "connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST_F(SshConnectSocket, ConnectTimeoutAgainstASilentAcceptor) {
    // Backlog 0 holds one queued connection; once it is taken, further handshakes get no answer.
    Listener silent(0);
    ASSERT_TRUE(silent.ok);
    auto first = connect("127.0.0.1", silent.port, {}, false);
    ASSERT_EQ(first.error, "");
    SocketOptions options;
    options.connect_timeout = 1500ms;
    auto out = connect("127.0.0.1", silent.port, options, false);
    EXPECT_EQ(out.error, "connect to 127.0.0.1:" + std::to_string(silent.port) +
                             ": timed out after 1s (ConnectTimeout)");
    EXPECT_GE(out.took, 1400ms);
    EXPECT_LT(out.took, 3000ms);
}

TEST_F(SshConnectSocket, AnOuterTimeLimitCancelsAConnectInProgress) {
    Listener silent(0);
    ASSERT_TRUE(silent.ok);
    ASSERT_EQ(connect("127.0.0.1", silent.port, {}, false).error, "");
    const auto start = Clock::now();
    bool finished = runtime.block_on([](std::uint16_t port) -> boost::asio::awaitable<bool> {
        auto done = co_await runtime::with_deadline(300ms, connect_socket("127.0.0.1", port, {}, false));
        co_return done.has_value();
    }(silent.port));
    EXPECT_FALSE(finished);
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(SshConnectSocket, InteractiveConnectionsGetNoDelayAndTheFirstQosValue) {
    Listener target;
    SocketOptions options;
    options.ip_qos_interactive = 0x10;
    options.ip_qos_bulk = 0x08;
    auto interactive = connect("127.0.0.1", target.port, options, true);
    ASSERT_EQ(interactive.error, "");
    EXPECT_EQ(interactive.option_nodelay, 1);
    EXPECT_EQ(interactive.option_tos, 0x10);
    EXPECT_NE(interactive.option_keepalive, 0);

    options.tcp_keep_alive = false;
    auto bulk = connect("127.0.0.1", target.port, options, false);
    ASSERT_EQ(bulk.error, "");
    EXPECT_EQ(bulk.option_nodelay, 0);
    EXPECT_EQ(bulk.option_tos, 0x08);
    EXPECT_EQ(bulk.option_keepalive, 0);
}

TEST_F(SshConnectSocket, Ipv6ConnectionsGetNoTrafficClass) {
    Listener target(16, true);
    if (!target.ok) GTEST_SKIP() << "no IPv6 loopback here";
    SocketOptions options;
    options.ip_qos_interactive = 0x10;
    options.ip_qos_bulk = 0x08;
    const int tclass =
        runtime.block_on([](std::uint16_t port, SocketOptions options) -> boost::asio::awaitable<int> {
            auto socket = co_await connect_socket("::1", port, options, true);
            co_return socket ? get_int(*socket, IPPROTO_IPV6, IPV6_TCLASS) : -2;
        }(target.port, options));
    EXPECT_EQ(tclass, 0);
}

TEST_F(SshConnectSocket, AddressFamilyFiltersTheResolvedAddresses) {
    Listener target;
    SocketOptions options;
    options.address_family = AddressFamily::inet6;
    options.connection_attempts = 1;
    EXPECT_EQ(connect("127.0.0.1", target.port, options, false).error, "no address");
    options.address_family = AddressFamily::inet;
    auto named = connect("localhost", target.port, options, false);  // from the hosts file
    EXPECT_EQ(named.error, "");
    EXPECT_EQ(named.local, "127.0.0.1");
}

TEST_F(SshConnectSocket, BindAddressIsTheLocalAddress) {
    Listener target;
    SocketOptions options;
    options.bind_address = "127.0.0.1";
    ASSERT_EQ(connect("127.0.0.1", target.port, options, false).error, "");
    EXPECT_EQ(target.accept_peer(), "127.0.0.1");
    options.bind_address = "127.0.0.2";  // still the loopback interface, but not the default source
    auto out = connect("127.0.0.1", target.port, options, false);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.local, "127.0.0.2");
    EXPECT_EQ(target.accept_peer(), "127.0.0.2");
}

TEST_F(SshConnectSocket, BindAddressOfTheOtherFamilyFailsAtBind) {
    Listener target(16, true);
    if (!target.ok) GTEST_SKIP() << "no IPv6 loopback here";
    SocketOptions options;
    options.bind_address = "127.0.0.1";
    auto out = connect("::1", target.port, options, false);
    EXPECT_TRUE(out.error.starts_with("bind 127.0.0.1: ")) << out.error;
    EXPECT_GT(out.error.size(), std::string("bind 127.0.0.1: ").size());
}

TEST_F(SshConnectSocket, BindInterfaceUsesTheInterfaceAddress) {
    Listener target;
    SocketOptions options;
    options.bind_interface = "lo";
    auto out = connect("127.0.0.1", target.port, options, false);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.local, "127.0.0.1");
    options.bind_interface = "no-such-if0";
    EXPECT_EQ(connect("127.0.0.1", target.port, options, false).error,
              "BindInterface no-such-if0: no suitable addresses");
    options.bind_address = "127.0.0.1";  // wins over the interface
    EXPECT_EQ(connect("127.0.0.1", target.port, options, false).error, "");
}

}  // namespace
}  // namespace quorv::ssh::net
