// Through real proxies: microsocks (SOCKS5, with and without username/password) and tinyproxy
// (HTTP CONNECT, with Basic authorisation), to an echo server that greets like an SSH server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "peers.hpp"

namespace quorv::ssh::test {
namespace {

// Twenty bytes with the line end; expect_working() reads exactly that many first, so the echo
// after it starts at its own first byte.
const std::string kBanner = "SSH-2.0-EchoTarget\r\n";

class RealProxies : public TransportTest {
  protected:
    // A new server and port for each test, since gtest builds the fixture anew. It speaks first,
    // as an SSH server does, so a tunnel that swallows early bytes is noticed.
    TcpPeer target_{echo_handler(kBanner)};

    // Reads the greeting, then checks that bytes go through both ways.
    void expect_working(Result<proxy::OpenedTransport>& opened) {
        ASSERT_TRUE(opened) << opened.message();
        // read_through() hands out the transport's surplus before it reads the descriptor, so a
        // banner that came in together with the proxy's reply still counts. It must be read before
        // the echo, which would otherwise begin with banner bytes.
        EXPECT_EQ(read_through(opened->transport, kBanner.size()), kBanner);
        EXPECT_EQ(echo_through(opened->transport, "ping through the proxy"), "ping through the proxy");
    }
};

// microsocks on a port of its own, killed when the struct goes. `ready` is false if nothing
// accepts connections in time; tests assert it first, so that a proxy that didn't start isn't
// taken for a failure of the transport.
struct Microsocks {
    explicit Microsocks(std::vector<std::string> extra = {}) : port(free_port()) {
        std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child = std::make_unique<ChildPeer>(argv);
        ready = wait_for_port(port);
    }
    std::uint16_t port;
    std::unique_ptr<ChildPeer> child;
    bool ready = false;
};

// Members are destroyed in reverse order, so the child is killed before `dir` removes its
// configuration. ConnectPort limits CONNECT to `allowed_port`, and an empty `auth_line` leaves a
// blank line, which asks for no login.
struct Tinyproxy {
    Tinyproxy(std::uint16_t allowed_port, std::string auth_line = {}) : port(free_port()) {
        const std::string conf = dir.path() + "/tinyproxy.conf";
        // The temporary stream is closed, and so flushed, at the end of this statement; the
        // program started below finds the whole file.
        std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nConnectPort "
                            << allowed_port << "\nLogLevel Critical\n"
                            << auth_line << "\n";
        // -d keeps tinyproxy in the foreground. If it went to the background, the pid held by
        // ChildPeer would end and the real proxy would outlive the test.
        child = std::make_unique<ChildPeer>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf});
        ready = wait_for_port(port);
    }
    TempDir dir;
    std::uint16_t port;
    std::unique_ptr<ChildPeer> child;
    bool ready = false;
};

TEST_F(RealProxies, Socks5WithoutAuthentication) {
    Microsocks socks;
    ASSERT_TRUE(socks.ready);
    auto request = to("127.0.0.1", target_.port());
    request.proxy = proxy_at("SOCKS5", socks.port);                          // the type is read in any case
    request.proxy_command = proxy::ProxyCommandSetting{"false %h", "", ""};  // the proxy wins
    auto opened = open(request);
    expect_working(opened);
    EXPECT_EQ(opened->path, proxy::TransportPath::proxy);
    // No child process: `false`, which would have passed no bytes, was not started.
    EXPECT_FALSE(opened->child_pid);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"SSH connecting via SOCKS5 proxy 127.0.0.1:" +
                                                    std::to_string(socks.port)});
}

TEST_F(RealProxies, Socks5WithUsernameAndPassword) {
    Microsocks socks({"-u", "alice", "-P", "s3cret"});
    ASSERT_TRUE(socks.ready);
    auto request = to("127.0.0.1", target_.port());
    request.proxy = proxy_at("socks5", socks.port);
    request.proxy->username = "alice";
    request.proxy->password = "s3cret";
    auto opened = open(request);
    expect_working(opened);

    request.proxy->password = "wrong";
    EXPECT_EQ(error_of(open(request)),
              "Connection failed: SOCKS5 proxy error: Password authentication failure (RFC 1929 status 2)");

    // A username without a password offers no authentication, which this proxy refuses.
    request.proxy->password.reset();
    EXPECT_EQ(error_of(open(request)), "Connection failed: SOCKS5 proxy error: No acceptable auth methods");
}

// The reply to CONNECT and the server's banner may arrive in one read. What follows the reply's
// header belongs to the SSH session and has to reach it through the surplus.
TEST_F(RealProxies, HttpConnectKeepsTheServersFirstBytes) {
    Tinyproxy http(target_.port());
    ASSERT_TRUE(http.ready);
    auto request = to("127.0.0.1", target_.port());
    request.proxy = proxy_at("Http", http.port);
    auto opened = open(request);
    expect_working(opened);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"SSH connecting via Http proxy 127.0.0.1:" +
                                                    std::to_string(http.port)});
}

TEST_F(RealProxies, HttpConnectWithBasicAuthorisation) {
    Tinyproxy http(target_.port(), "BasicAuth alice s3cret");
    ASSERT_TRUE(http.ready);
    auto request = to("127.0.0.1", target_.port());
    request.proxy = proxy_at("http", http.port);
    request.proxy->username = "alice";
    request.proxy->password = "s3cret";
    auto opened = open(request);
    expect_working(opened);

    request.proxy->password.reset();  // no Proxy-Authorization line at all
    EXPECT_EQ(error_of(open(request)),
              "Connection failed: HTTP proxy rejected: HTTP/1.0 407 Proxy Authentication Required");
    // With no login at all the proxy answers as it did to a username without a password, since
    // neither request carries credentials.
    request.proxy->username.reset();
    EXPECT_EQ(error_of(open(request)),
              "Connection failed: HTTP proxy rejected: HTTP/1.0 407 Proxy Authentication Required");
}

TEST_F(RealProxies, HttpProxyRefusingThePort) {
    Tinyproxy http(target_.port());
    ASSERT_TRUE(http.ready);
    // This server does listen, but on a port that ConnectPort doesn't name, so the refusal can
    // only come from the proxy, before it connects.
    TcpPeer other{echo_handler()};
    auto request = to("127.0.0.1", other.port());
    request.proxy = proxy_at("http", http.port);
    EXPECT_EQ(error_of(open(request)),
              "Connection failed: HTTP proxy rejected: HTTP/1.1 403 Access violation");
    EXPECT_EQ(other.accepted(), 0);
}

TEST_F(RealProxies, ProxiesThatAreNotRunning) {
    const auto port = free_port();
    auto request = to("127.0.0.1", target_.port());
    request.proxy = proxy_at("socks5", port);
    EXPECT_EQ(error_of(open(request)), "Connection failed: SOCKS5 proxy error: Connection refused");
    request.proxy = proxy_at("socks4", port);
    EXPECT_EQ(error_of(open(request)), "Connection failed: SOCKS4 proxy error: Connection refused");
    request.proxy = proxy_at("http", port);
    EXPECT_EQ(error_of(open(request)), "Connection failed: HTTP proxy connect error: Connection refused");
    // The type is not trimmed: the leading blank makes it unknown, and the message shows two
    // spaces, one of its own and one from the value.
    request.proxy = proxy_at(" socks5", port);
    EXPECT_EQ(error_of(open(request)), "Connection failed: Unsupported proxy type:  socks5");
}

TEST_F(RealProxies, DirectConnection) {
    auto request = to("127.0.0.1", target_.port());
    request.interactive = true;
    auto opened = open(request);
    expect_working(opened);
    EXPECT_EQ(opened->path, proxy::TransportPath::direct);
    EXPECT_TRUE(log_lines().empty());

    const auto closed = free_port();
    EXPECT_EQ(error_of(open(to("127.0.0.1", closed))),
              "Connection failed: connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
}

}  // namespace
}  // namespace quorv::ssh::test
