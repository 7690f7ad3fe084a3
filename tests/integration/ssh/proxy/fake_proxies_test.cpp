// Scripted proxies for the replies no real proxy gives on demand: a reply that shares a segment
// with the server's first bytes, replies in pieces, refusals, short and malformed replies.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "fixture.hpp"
#include "peers.hpp"
#include "ssh/proxy/http_connect.hpp"

namespace quorv::ssh::test {
namespace {

// What a scripted proxy received, handed over to the test thread.
struct Capture {
    // The handler runs on a thread of TcpPeer while the test thread reads the value, so both go
    // through the mutex.
    void set(std::string bytes) {
        std::lock_guard lock(mutex);
        value = std::move(bytes);
    }
    std::string get() {
        std::lock_guard lock(mutex);
        return value;
    }
    std::mutex mutex;
    std::string value;
};

// Takes numbers because protocol replies contain zero bytes, at which a string built from a plain
// literal would end.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

// An HTTP proxy that reads the request up to its blank line and answers with `pieces`, 50 ms apart.
std::function<void(int)> http_script(Capture& capture, std::vector<std::string> pieces,
                                     bool then_echo = false) {
    // The capture is held by reference and must outlive the peer whose thread writes to it. The
    // tests declare it before the TcpPeer, so the peer's destructor has joined its threads before
    // the capture goes away. The pieces are copied.
    return [&capture, pieces, then_echo](int fd) {
        capture.set(read_until(fd, "\r\n\r\n"));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The pause gives the client time to read one piece before the next is sent; without
            // it several pieces could arrive in one read.
            if (i > 0) std::this_thread::sleep_for(50ms);
            if (!write_all(fd, pieces[i])) return;
        }
        // Echoing keeps the connection open after the reply. Otherwise the handler returns here
        // and TcpPeer shuts the socket down.
        if (then_echo) echo_handler()(fd);
    };
}

class FakeProxies : public TransportTest {};

TEST_F(FakeProxies, HttpReplySharingASegmentWithTheServerBanner) {
    Capture capture;
    // The reply and the server's banner go out in one write, so the client can receive both in a
    // single read.
    TcpPeer fake(
        http_script(capture, {"HTTP/1.1 200 Connection established\r\n\r\nSSH-2.0-Fake_1.0\r\n"}, true));
    auto request = to("ssh.example", 2222);
    request.proxy = proxy_at("http", fake.port());
    auto opened = open(request);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(capture.get(), "CONNECT ssh.example:2222 HTTP/1.1\r\nHost: ssh.example:2222\r\n\r\n");
    // Bytes that arrived after the blank line belong to the SSH server, so they must be handed on
    // in surplus or the banner would be lost.
    EXPECT_EQ(opened->transport.surplus, "SSH-2.0-Fake_1.0\r\n");
    EXPECT_EQ(echo_through(opened->transport, "after"), "after");
}

TEST_F(FakeProxies, HttpReplyInPiecesIsReadToItsBlankLineAndNoFurther) {
    Capture capture;
    // The blank line itself is split: the line end after "Via: fake" and the next piece together
    // form the terminator, so it has to be searched for across reads.
    TcpPeer fake(http_script(
        capture, {"HTTP/1.1 200 Conn", "ection established\r\nVia: fake\r\n", "\r\n", "SSH-2.0-Later\r\n"}));
    auto request = to("192.0.2.1", 22);
    request.proxy = proxy_at("http", fake.port());
    auto opened = open(request);
    ASSERT_TRUE(opened) << opened.message();
    // The count of 15 is the 13 characters of "SSH-2.0-Later" and the line end.
    EXPECT_EQ(read_through(opened->transport, 15), "SSH-2.0-Later\r\n");
}

TEST_F(FakeProxies, HttpIpv6TargetIsBracketedInTheRequest) {
    Capture capture;
    TcpPeer fake(http_script(capture, {"HTTP/1.1 200 OK\r\n\r\n"}));
    // Both spellings must give the same request: brackets are added to a bare IPv6 address and not
    // doubled on one that already has them. The one peer serves both connections, and the second
    // request overwrites the first in the capture.
    for (const char* host : {"2001:db8::1", "[2001:db8::1]"}) {
        auto request = to(host, 22);
        request.proxy = proxy_at("http", fake.port());
        ASSERT_TRUE(open(request));
        EXPECT_EQ(capture.get(), "CONNECT [2001:db8::1]:22 HTTP/1.1\r\nHost: [2001:db8::1]:22\r\n\r\n")
            << host;
    }
}

TEST_F(FakeProxies, HttpRefusalsAndBrokenReplies) {
    struct Case {
        std::vector<std::string> pieces;
        std::string error;
    };
    // The filler alone is as long as the limit, so with the status line and the header name before
    // it the reply goes over.
    const std::string big(proxy::kMaxReplyHeader, 'x');
    // A refusal is reported by its status line, also when the header ends in bare line feeds. A
    // proxy that closes at once, or after text without a line end, counts as a refusal with
    // whatever text it sent. A 200 whose header never reaches its blank line is a read error
    // instead, as the tunnel cannot be taken as open.
    const std::vector<Case> cases = {
        {{"HTTP/1.1 403 Forbidden\r\nContent-Length: 200\r\n\r\n"},
         "HTTP proxy rejected: HTTP/1.1 403 Forbidden"},
        {{"HTTP/1.1 407 Proxy Authentication Required\n\n"},
         "HTTP proxy rejected: HTTP/1.1 407 Proxy Authentication Required"},
        {{}, "HTTP proxy rejected: "},
        {{"garbage"}, "HTTP proxy rejected: garbage"},
        {{"HTTP/1.1 200 OK\r\nX: y\r\n"},
         "HTTP proxy read error: the proxy closed the connection before the end of its reply"},
        {{"HTTP/1.1 200 OK\r\nX-Long: ", big},
         "HTTP proxy read error: the reply's header is longer than 16384 bytes"},
    };
    for (const Case& c : cases) {
        Capture capture;
        TcpPeer fake(http_script(capture, c.pieces));
        auto request = to("192.0.2.1", 22);
        request.proxy = proxy_at("http", fake.port());
        EXPECT_EQ(error_of(open(request)), "Connection failed: " + c.error);
    }
}

// A SOCKS4 proxy that reads `request_size` bytes and answers `reply`.
std::function<void(int)> socks4_script(Capture& capture, std::size_t request_size, std::string reply) {
    // The fake has to be told the request's size because it does not parse the request: it answers
    // once that many bytes have arrived. A shorter request would be captured in part after the
    // read ends or times out.
    return [&capture, request_size, reply](int fd) {
        std::string got;
        read_exact(fd, got, request_size);
        capture.set(got);
        write_all(fd, reply);
    };
}

TEST_F(FakeProxies, Socks4AddressAndSocks4aNameRequests) {
    // The reply is 8 bytes: a zero, code 90 for granted, then two port and four address bytes. The
    // banner follows in the same write to show that the client stops after the eighth byte.
    const std::string granted_and_banner = bytes({0, 90, 0, 0, 0, 0, 0, 0}) + "SSH-2.0-S4\r\n";
    {
        Capture capture;
        TcpPeer fake(socks4_script(capture, 9, granted_and_banner));
        auto request = to("192.0.2.10", 2222);
        request.proxy = proxy_at("socks4", fake.port());
        request.proxy->username = "alice";  // never sent by SOCKS4
        request.proxy->password = "pw";
        auto opened = open(request);
        ASSERT_TRUE(opened) << opened.message();
        // Port 2222 is 0x08AE in network order, as 8 * 256 + 174 = 2222. The final zero ends a
        // user name that is empty although the settings have one.
        EXPECT_EQ(capture.get(), bytes({4, 1, 0x08, 0xAE, 192, 0, 2, 10, 0}));
        EXPECT_EQ(read_through(opened->transport, 12), "SSH-2.0-S4\r\n");  // nothing of it was consumed
    }
    {
        Capture capture;
        TcpPeer fake(socks4_script(capture, 9 + 12, granted_and_banner));
        auto request = to("db.internal", 22);
        request.proxy = proxy_at("socks4", fake.port());
        auto opened = open(request);
        ASSERT_TRUE(opened) << opened.message();
        EXPECT_EQ(capture.get(), bytes({4, 1, 0, 22, 0, 0, 0, 1, 0}) + "db.internal" + bytes({0}));
    }
}

TEST_F(FakeProxies, Socks4Failures) {
    struct Case {
        std::string reply;
        std::string error;
    };
    // The first three rows differ in the reply code, the fourth has a wrong version byte in front
    // of a granting code, and the last ends after 3 of the 8 bytes.
    const std::vector<Case> cases = {
        {bytes({0, 91, 0, 0, 0, 0, 0, 0}), "request rejected or failed"},
        {bytes({0, 92, 0, 0, 0, 0, 0, 0}),
         "request rejected because the SOCKS server cannot connect to identd on the client"},
        {bytes({0, 77, 0, 0, 0, 0, 0, 0}), "Unknown SOCKS4 reply code 77"},
        {bytes({5, 90, 0, 0, 0, 0, 0, 0}), "Invalid response version 5"},
        {bytes({0, 90, 0}), "the proxy closed the connection before its reply was complete"},
    };
    for (const Case& c : cases) {
        Capture capture;
        TcpPeer fake(socks4_script(capture, 9, c.reply));
        auto request = to("192.0.2.10", 22);
        request.proxy = proxy_at("socks4", fake.port());
        EXPECT_EQ(error_of(open(request)), "Connection failed: SOCKS4 proxy error: " + c.error);
    }
    // A SOCKS4 request has room for a 4-byte address only, so an IPv6 target has to fail with an
    // error that names the address.
    auto request = to("2001:db8::1", 22);
    request.proxy = proxy_at("socks4", free_port());
    Capture capture;
    TcpPeer fake(socks4_script(capture, 9, ""));
    request.proxy->port = fake.port();
    EXPECT_EQ(
        error_of(open(request)),
        "Connection failed: SOCKS4 proxy error: Invalid target address: SOCKS4 cannot carry an IPv6 address");
}

// A SOCKS5 proxy without authentication: reads the greeting and the request, answers `method`
// then `reply`.
std::function<void(int)> socks5_script(Capture& capture, std::size_t request_size, std::string method,
                                       std::string reply) {
    return [&capture, request_size, method, reply](int fd) {
        std::string greeting;
        // The greeting is 3 bytes when a single method is offered: the version, the count 1 and
        // the method. It is not captured, so the tests compare the request alone.
        if (!read_exact(fd, greeting, 3) || !write_all(fd, method)) return;
        // With any other method answer there is no request to wait for, and returning closes the
        // connection on the client.
        if (method != bytes({5, 0})) return;
        std::string got;
        read_exact(fd, got, request_size);
        capture.set(got);
        write_all(fd, reply);
    };
}

TEST_F(FakeProxies, Socks5NameTargetAndABoundNameFollowedByTheBanner) {
    Capture capture;
    // The bound address is a name, so the reply's length depends on its length byte: 5 + 4 + 2 =
    // 11 bytes. A client that assumed the 10 bytes of an IPv4 reply would leave a byte in front of
    // the banner.
    const std::string reply = bytes({5, 0, 0, 3, 4}) + "host" + bytes({0, 22}) + "SSH-2.0-S5\r\n";
    // Around the name there are 4 header bytes, 1 length byte and 2 port bytes, which gives 7 + 11
    // = 18.
    TcpPeer fake(socks5_script(capture, 7 + 11, bytes({5, 0}), reply));
    auto request = to("db.internal", 22);
    request.proxy = proxy_at("socks5", fake.port());
    auto opened = open(request);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(capture.get(), bytes({5, 1, 0, 3, 11}) + "db.internal" + bytes({0, 22}));
    EXPECT_EQ(read_through(opened->transport, 12), "SSH-2.0-S5\r\n");
}

TEST_F(FakeProxies, Socks5Failures) {
    struct Case {
        std::string method, reply, error;
    };
    // Four address bytes and two port bytes complete a 10-byte IPv4 reply, so those rows fail on a
    // field's value and not on a missing byte.
    const std::string v4_request_tail = bytes({0, 0, 0, 0, 0, 0});
    const std::vector<Case> cases = {
        {bytes({5, 0}), bytes({5, 5, 0, 1}) + v4_request_tail, "Connection refused"},
        {bytes({5, 0}), bytes({5, 2, 0, 1}) + v4_request_tail, "Connection not allowed by ruleset"},
        {bytes({5, 0}), bytes({5, 9, 0, 1}) + v4_request_tail, "Unknown SOCKS5 reply code 9"},
        {bytes({5, 0}), bytes({5, 0, 0, 7}) + v4_request_tail, "Invalid address type 7 in the reply"},
        {bytes({5, 0}), bytes({5, 0, 0, 1, 127}),
         "the proxy closed the connection before its reply was complete"},
        {bytes({4, 0}), "", "Invalid response version 4"},
        {bytes({5, 0xFF}), "", "No acceptable auth methods"},
        {bytes({5, 2}), "", "Unknown auth method 2 chosen by the proxy"},
    };
    for (const Case& c : cases) {
        Capture capture;
        TcpPeer fake(socks5_script(capture, 10, c.method, c.reply));
        auto request = to("192.0.2.10", 22);
        request.proxy = proxy_at("socks5", fake.port());
        EXPECT_EQ(error_of(open(request)), "Connection failed: SOCKS5 proxy error: " + c.error) << c.error;
    }
}

// Each length travels in a single byte, so 1 to 255 is the range. An empty user name and a
// password of 256 characters lie just outside it on either side.
TEST_F(FakeProxies, Socks5CredentialsOutsideTheLimitsAreRefusedBeforeConnecting) {
    Capture capture;
    TcpPeer fake(socks5_script(capture, 10, bytes({5, 0}), ""));
    auto request = to("192.0.2.10", 22);
    request.proxy = proxy_at("socks5", fake.port());
    request.proxy->username = "";
    request.proxy->password = "pw";
    EXPECT_EQ(error_of(open(request)),
              "Connection failed: SOCKS5 proxy error: Invalid auth values: username length should between 1 "
              "to 255");
    request.proxy->username = "alice";
    request.proxy->password = std::string(256, 'p');
    EXPECT_EQ(error_of(open(request)),
              "Connection failed: SOCKS5 proxy error: Invalid auth values: password length should between 1 "
              "to 255");
    // No connection was accepted, which shows that the values are checked before the proxy is
    // contacted.
    EXPECT_EQ(fake.accepted(), 0);
}

}  // namespace
}  // namespace quorv::ssh::test
