#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

#include <string>
#include <vector>

#include "memory_stream.hpp"
#include "ssh/forwarding/socks.hpp"

namespace quorv::ssh::forwarding {
namespace {

using test::MemoryStream;

template <class T>
T run_task(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(
        io,
        [](boost::asio::awaitable<T> t, std::optional<T>& o) -> boost::asio::awaitable<void> {
            o.emplace(co_await std::move(t));
        }(std::move(task), out),
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    io.run();
    return std::move(*out);
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}

struct SocksCase {
    const char* name;
    std::string input;
    std::string host;  // expected host; empty with `error` set
    std::uint16_t port = 0;
    std::uint8_t version = 0;
    std::string error;      // expected failure text
    std::string written;    // what the server must have written
    std::string left = {};  // what must remain unread
};

std::vector<SocksCase> socks_cases() {
    const std::string five_ok = bytes({5, 0});
    return {
        {"socks5 ipv4", bytes({5, 1, 0, 5, 1, 0, 1, 10, 1, 2, 3, 0, 80}), "10.1.2.3", 80, 5, "", five_ok},
        {"socks5 offers 2 and 0", bytes({5, 2, 2, 0, 5, 1, 0, 1, 127, 0, 0, 1, 0x1f, 0x90}), "127.0.0.1",
         8080, 5, "", five_ok},
        {"socks5 only user/password", bytes({5, 1, 2}), "", 0, 0, "SOCKS5: no acceptable method",
         bytes({5, 0xff})},
        {"socks5 no methods", bytes({5, 0}), "", 0, 0, "SOCKS5: no acceptable method", bytes({5, 0xff})},
        {"socks5 bind", bytes({5, 1, 0, 5, 2, 0, 1, 1, 2, 3, 4, 0, 1}), "", 0, 0, "SOCKS5: only CONNECT",
         five_ok + bytes({5, 7, 0, 1}) + zeros(6), bytes({1, 2, 3, 4, 0, 1})},
        {"socks5 udp associate", bytes({5, 1, 0, 5, 3, 0, 1}), "", 0, 0, "SOCKS5: only CONNECT",
         five_ok + bytes({5, 7, 0, 1}) + zeros(6)},
        {"socks5 domain unchanged", bytes({5, 1, 0, 5, 1, 0, 3, 11}) + "example.org" + bytes({1, 187}),
         "example.org", 443, 5, "", five_ok},
        {"socks5 domain invalid utf-8", bytes({5, 1, 0, 5, 1, 0, 3, 3, 'a', 0xff, 'b', 0, 22}),
         "a\xef\xbf\xbd"
         "b",
         22, 5, "", five_ok},
        {"socks5 empty domain", bytes({5, 1, 0, 5, 1, 0, 3, 0, 0, 22}), "", 22, 5, "", five_ok},
        {"socks5 ipv6", bytes({5, 1, 0, 5, 1, 0, 4}) + zeros(15) + bytes({1, 0, 22}), "::1", 22, 5, "",
         five_ok},
        {"socks5 ipv6 compressed",
         bytes({5, 1, 0, 5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8}) + zeros(11) + bytes({1, 0, 22}), "2001:db8::1",
         22, 5, "", five_ok},
        {"socks5 bad address type", bytes({5, 1, 0, 5, 1, 0, 5, 1, 2}), "", 0, 0, "SOCKS5: bad address type",
         five_ok, bytes({1, 2})},
        {"socks5 cut short", bytes({5, 1, 0, 5, 1, 0, 1, 10}), "", 0, 0, "early end of stream", five_ok},
        {"socks4", bytes({4, 1, 0, 80, 192, 168, 1, 2}) + "user" + bytes({0}), "192.168.1.2", 80, 4, "", ""},
        {"socks4 to 0.0.0.0", bytes({4, 1, 0, 80, 0, 0, 0, 0, 0}), "0.0.0.0", 80, 4, "", ""},
        {"socks4a", bytes({4, 1, 0x1f, 0x90, 0, 0, 0, 5, 0}) + "host.example" + bytes({0}), "host.example",
         8080, 4, "", ""},
        {"socks4a invalid utf-8", bytes({4, 1, 0, 1, 0, 0, 0, 1, 0, 0xc3, 0}), "\xef\xbf\xbd", 1, 4, "", ""},
        {"socks4 bind", bytes({4, 2, 0, 80, 1, 2, 3, 4, 0}), "", 0, 0, "SOCKS4: only CONNECT", "",
         bytes({0, 80, 1, 2, 3, 4, 0})},
        {"socks4 cut in user id", bytes({4, 1, 0, 80, 1, 2, 3, 4}) + "us", "", 0, 0, "early end of stream",
         ""},
        {"http request", "GET / HTTP/1.1\r\n", "", 0, 0, "not a SOCKS request", "", "ET / HTTP/1.1\r\n"},
        {"empty connection", "", "", 0, 0, "early end of stream", ""},
    };
}

TEST(SocksProxy, AnswersEachRequestAsTheProtocolAsks) {
    for (const auto& c : socks_cases()) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.input);
        Result<SocksRequest> got = run_task(serve_socks_proxy(stream));
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->host, c.host);
            EXPECT_EQ(got->port, c.port);
            EXPECT_EQ(got->version, c.version);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
        EXPECT_EQ(stream.written, c.written);
        EXPECT_EQ(stream.unread(), c.left);
    }
}

TEST(SocksProxy, TheRefusalThatCannotBeWrittenGivesTheWriteError) {
    MemoryStream stream(bytes({5, 1, 2}));
    stream.refuse_writes = true;
    Result<SocksRequest> got = run_task(serve_socks_proxy(stream));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Broken pipe");
}

TEST(SocksProxy, AUserIdIsCutAt256BytesAndTheRestStaysInTheStream) {
    {
        MemoryStream stream(std::string(256, 'u') + bytes({0}) + "next");
        Result<std::string> got = run_task(read_socks_string(stream));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, std::string(256, 'u'));
        EXPECT_EQ(stream.unread(), "next");
    }
    {
        MemoryStream stream(std::string(256, 'u') + "X" + std::string(43, 'v') + bytes({0}));
        Result<std::string> got = run_task(read_socks_string(stream));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, std::string(256, 'u'));
        EXPECT_EQ(stream.unread(), std::string(43, 'v') + bytes({0}));
    }
    {
        // SOCKS4a: the rest of a long user id is read as the host name.
        MemoryStream stream(bytes({4, 1, 0, 80, 0, 0, 0, 9}) + std::string(257, 'u') + "abc" + bytes({0}));
        Result<SocksRequest> got = run_task(serve_socks_proxy(stream));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->host, "abc");
    }
}

TEST(SocksProxy, FinalRepliesHaveTheirFixedForms) {
    struct Case {
        std::uint8_t version;
        bool opened;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {4, true, bytes({0, 0x5a}) + zeros(6)},
        {4, false, bytes({0, 0x5b}) + zeros(6)},
        {5, true, bytes({5, 0, 0, 1}) + zeros(6)},
        {5, false, bytes({5, 5, 0, 1}) + zeros(6)},
    };
    for (const auto& c : cases) {
        MemoryStream stream("");
        Status sent = run_task(send_socks_reply(stream, c.version, c.opened));
        ASSERT_TRUE(sent);
        EXPECT_EQ(stream.written, c.reply) << int(c.version) << " " << c.opened;
    }
}

}  // namespace
}  // namespace quorv::ssh::forwarding
