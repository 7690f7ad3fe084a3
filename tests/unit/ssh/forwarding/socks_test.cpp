/*
 * Plays the client's side of SOCKS4, SOCKS4a and SOCKS5 against the server code and checks the
 * outcome from three sides: the parsed request or error text, the bytes written back, and the
 * bytes left unread. Most tests feed a `MemoryStream`, which hands out at most three bytes per
 * read, so fields arrive in pieces. `run_task` runs each such coroutine to its end on an
 * io_context of its own. The last test uses a loopback socket instead, because it needs a read
 * that really waits.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include <string>
#include <vector>

#include "memory_stream.hpp"
#include "ssh/forwarding/socks.hpp"

namespace quorv::ssh::forwarding {
namespace {

using test::MemoryStream;

// `MemoryStream` completes its operations without waiting, so `run` returns with `out` filled. An
// exception from the task leaves through `run`, before the empty optional could be read.
template <class T>
T run_task(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    std::optional<T> out;
    // The task and the output are passed as parameters, not captured: the lambda object is gone
    // after this statement, while the coroutine first runs in `io.run()`. Parameters are kept in
    // the coroutine's own frame.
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

// Takes ints so that values above 127 can be listed without a narrowing error; 0xff becomes one
// byte. Zero bytes are kept, where a string built from a C literal would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}

// With `error` set, host, port and version are not compared. `written` and `left` are compared
// either way, so a row that omits `left` demands that the whole input was consumed.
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

// A SOCKS5 row starts with the greeting (5, number of methods, methods) and goes on with the
// request (5, command, 0, address type, address, port). A SOCKS4 row has 4, command, port, address
// and a user ID ended by a zero. Ports come high byte first: 0x1f, 0x90 is 31 * 256 + 144 = 8080,
// and 1, 187 is 443.
std::vector<SocksCase> socks_cases() {
    // The answer to the greeting goes out before the request is read, so rows refused later still
    // begin with it.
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
        // An empty name would be the server's "localhost": refused as an unreachable host.
        {"socks5 empty domain", bytes({5, 1, 0, 5, 1, 0, 3, 0, 0, 22}), "", 0, 0,
         "SOCKS5: the host name is empty", five_ok + bytes({5, 4, 0, 1}) + zeros(6), bytes({0, 22})},
        {"socks5 ipv6", bytes({5, 1, 0, 5, 1, 0, 4}) + zeros(15) + bytes({1, 0, 22}), "::1", 22, 5, "",
         five_ok},
        {"socks5 ipv6 compressed",
         bytes({5, 1, 0, 5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8}) + zeros(11) + bytes({1, 0, 22}), "2001:db8::1",
         22, 5, "", five_ok},
        {"socks5 bad address type", bytes({5, 1, 0, 5, 1, 0, 5, 1, 2}), "", 0, 0, "SOCKS5: bad address type",
         five_ok, bytes({1, 2})},
        {"socks5 cut short", bytes({5, 1, 0, 5, 1, 0, 1, 10}), "", 0, 0, std::string(kSocksCutShortText),
         five_ok},
        {"socks4", bytes({4, 1, 0, 80, 192, 168, 1, 2}) + "user" + bytes({0}), "192.168.1.2", 80, 4, "", ""},
        {"socks4 to 0.0.0.0", bytes({4, 1, 0, 80, 0, 0, 0, 0, 0}), "0.0.0.0", 80, 4, "", ""},
        {"socks4a", bytes({4, 1, 0x1f, 0x90, 0, 0, 0, 5, 0}) + "host.example" + bytes({0}), "host.example",
         8080, 4, "", ""},
        {"socks4a invalid utf-8", bytes({4, 1, 0, 1, 0, 0, 0, 1, 0, 0xc3, 0}), "\xef\xbf\xbd", 1, 4, "", ""},
        {"socks4 bind", bytes({4, 2, 0, 80, 1, 2, 3, 4, 0}), "", 0, 0, "SOCKS4: only CONNECT", "",
         bytes({0, 80, 1, 2, 3, 4, 0})},
        {"socks4 cut in user id", bytes({4, 1, 0, 80, 1, 2, 3, 4}) + "us", "", 0, 0,
         std::string(kSocksCutShortText), ""},
        {"http request", "GET / HTTP/1.1\r\n", "", 0, 0, "not a SOCKS request", "", "ET / HTTP/1.1\r\n"},
        {"empty connection", "", "", 0, 0, std::string(kSocksCutShortText), ""},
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
        // What is unread after a success is the client's own data for the relay, so taking a byte
        // too many would lose it.
        EXPECT_EQ(stream.unread(), c.left);
    }
}

TEST(SocksProxy, TheRefusalThatCannotBeWrittenGivesTheWriteError) {
    // The greeting offers only method 2, so the server has to write a refusal. That write fails,
    // and its error takes the place of "no acceptable method".
    MemoryStream stream(bytes({5, 1, 2}));
    stream.refuse_writes = true;
    Result<SocksRequest> got = run_task(serve_socks_proxy(stream));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Broken pipe");
}

// Host names of every length a request can carry, and lengths past what arrived or past the
// limit: a name is read whole or refused with a sentence, never cut, and no byte of it is left for
// the next field or the data relayed after the reply.
TEST(SocksProxy, HostNamesAreReadWholeOrRefused) {
    struct Case {
        std::string name;
        std::string input;
        std::string host;   // expected host; empty with `error` set
        std::string error;  // expected failure text
        std::string written;
        std::string left = {};
    };
    const std::string five_ok = bytes({5, 0});
    // Ends with address type 3, so each row goes on with the length byte of the name.
    const std::string socks5 = bytes({5, 1, 0, 5, 1, 0, 3});
    const std::string socks4a = bytes({4, 1, 0, 80, 0, 0, 0, 1});
    const std::string four_refused = bytes({0, 0x5b}) + zeros(6);
    const std::string port = bytes({0, 80});
    // Stands for data the client sends right behind its request; it must come out unread and
    // complete.
    const std::string data = "GET / HTTP/1.0\r\n";
    // A SOCKS5 name cannot exceed 255 bytes, the most its length byte can say, while a zero-ended
    // SOCKS4 string is held to 256. In the 300-byte row the 256 "n" and the "X" are read, 257 in
    // all, and the 43 "v" stay unread. Input that simply ends gets no refusal reply, and an
    // accepted SOCKS4a request has nothing written yet, as the final reply is sent separately.
    const std::vector<Case> cases{
        {"socks5 length 0", socks5 + bytes({0}) + port, "", "SOCKS5: the host name is empty",
         five_ok + bytes({5, 4, 0, 1}) + zeros(6), port},
        {"socks5 length 1", socks5 + bytes({1}) + "h" + port + data, "h", "", five_ok, data},
        {"socks5 length 255", socks5 + bytes({255}) + std::string(255, 'n') + port + data,
         std::string(255, 'n'), "", five_ok, data},
        {"socks5 length 200, 10 arrived", socks5 + bytes({200}) + std::string(10, 'n'), "",
         std::string(kSocksCutShortText), five_ok},
        {"socks5 length byte missing", socks5, "", std::string(kSocksCutShortText), five_ok},
        {"socks4a length 0", socks4a + bytes({0, 0}) + data, "", "SOCKS4a: the host name is empty",
         four_refused, data},
        {"socks4a length 1", socks4a + bytes({0}) + "h" + bytes({0}) + data, "h", "", "", data},
        {"socks4a length 255", socks4a + bytes({0}) + std::string(255, 'n') + bytes({0}) + data,
         std::string(255, 'n'), "", "", data},
        {"socks4a length 256", socks4a + bytes({0}) + std::string(256, 'n') + bytes({0}) + data,
         std::string(256, 'n'), "", "", data},
        // The 257th byte is read and refused: nothing of the name is relayed as data.
        {"socks4a length 300",
         socks4a + bytes({0}) + std::string(256, 'n') + "X" + std::string(43, 'v') + bytes({0}) + data, "",
         "SOCKS4a: the host name is longer than 256 bytes", four_refused,
         std::string(43, 'v') + bytes({0}) + data},
        {"socks4a without its zero", socks4a + bytes({0}) + std::string(10, 'n'), "",
         std::string(kSocksCutShortText), ""},
        // A long user ID is refused, not cut with its rest read as the host name.
        {"socks4 user id of 257 bytes", socks4a + std::string(257, 'u') + "abc" + bytes({0}), "",
         "SOCKS4: the user ID is longer than 256 bytes", four_refused, "abc" + bytes({0})},
        {"socks4 user id of 256 bytes", socks4a + std::string(256, 'u') + bytes({0}) + "abc" + bytes({0}),
         "abc", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.input);
        Result<SocksRequest> got = run_task(serve_socks_proxy(stream));
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->host, c.host);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
        EXPECT_EQ(stream.written, c.written);
        EXPECT_EQ(stream.unread(), c.left);
    }
}

TEST(SocksProxy, AStringPastTheLimitIsRefusedAfterOneByteMore) {
    // Exactly at the limit: 256 bytes are accepted, and the zero is consumed without becoming part
    // of the result.
    MemoryStream whole(std::string(256, 'u') + bytes({0}) + "next");
    Result<std::string> got = run_task(read_socks_string(whole));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::string(256, 'u'));
    EXPECT_EQ(whole.unread(), "next");

    MemoryStream endless(std::string(100000, 'u'));
    Result<std::string> refused = run_task(read_socks_string(endless));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kSocksStringTooLongText);
    // Without a zero the reader gives up after 256 + 1 bytes, leaving 99743, so a client cannot
    // make it collect an endless string.
    EXPECT_EQ(endless.unread().size(), 100000u - 257u);
}

TEST(SocksProxy, FinalRepliesHaveTheirFixedForms) {
    struct Case {
        std::uint8_t version;
        bool opened;
        std::string reply;
    };
    // A SOCKS4 reply is 8 bytes and starts with 0, not with the version. A SOCKS5 reply is 10
    // bytes: four of header, then an IPv4 address and port that are all zeros. The second byte
    // carries the outcome: 0x5a or 0x5b for version 4, 0 or 5 for version 5.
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
        // The version is converted to int because a `std::uint8_t` would be printed as a
        // character.
        EXPECT_EQ(stream.written, c.reply) << int(c.version) << " " << c.opened;
    }
}

// A client that connects and then sends nothing, or stops in the middle of its request, is given
// up at the request's limit with its sentence, on a real socket as a dynamic forward accepts it.
TEST(SocksProxy, AClientThatSendsNoWholeRequestIsGivenUpAtTheLimit) {
    // The two inputs stop the server in different reads: the first before the greeting, the second
    // after a whole greeting and two bytes of the request.
    for (const std::string& sent : {std::string(), bytes({5, 1, 0, 5, 1})}) {
        boost::asio::io_context io;
        // Port 0 lets the system pick a free port, which the client then takes from
        // `local_endpoint`.
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
        boost::asio::ip::tcp::socket client(io);
        // The connection completes against the listening socket's queue, so connecting before
        // `accept` does not block this single thread. The client stays open for the whole round;
        // closing it would end the read as cut short and not by the limit.
        client.connect(acceptor.local_endpoint());
        boost::asio::write(client, boost::asio::buffer(sent));
        std::unique_ptr<ByteStream> server = tcp_stream(acceptor.accept());
        std::optional<Result<SocksRequest>> out;
        // The lambda is handed over uncalled, so `co_spawn` keeps it alive along with its
        // captures. The captured locals outlive the run below.
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                out.emplace(co_await serve_socks_proxy(*server, std::chrono::milliseconds(200)));
            },
            [](std::exception_ptr e) {
                if (e) std::rethrow_exception(e);
            });
        // Returns as soon as the work is done, normally after about 200 ms; the 20 s merely keep a
        // read that never ends from hanging the test.
        io.run_for(std::chrono::seconds(20));
        ASSERT_TRUE(out.has_value()) << "the request's limit did not end the read (" << sent.size()
                                     << " bytes sent)";
        ASSERT_FALSE(*out);
        // The error code tells the limit apart from a request cut short by the client.
        EXPECT_TRUE(out->error().is(Errc::timeout));
        EXPECT_EQ(out->error().message, kSocksSilentText);
    }
}

}  // namespace
}  // namespace quorv::ssh::forwarding
