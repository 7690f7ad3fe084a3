// The loopback endpoint on port 0, spoken to over real sockets: the token check, the body limits,
// batches and notifications, the information document, methods and paths, two Host headers,
// hostile JSON, a taken port, and a stop while a request is in progress.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "mcp/endpoint.hpp"
#include "mcp/protocol.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorv::mcp {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// 43 characters. Tests send it in the header and look for it in the log, so it must not occur in
// ordinary log text.
const std::string kToken = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";

// The status stays 0 when the peer closed without sending a full status line, so such a case fails
// every comparison with a real code.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// One request on a fresh connection ("Connection: close"), read to the end.
Answer http_exchange(std::uint16_t port, std::string raw) {
    // "{port}" stands for the port the system picked.
    for (auto at = raw.find("{port}"); at != std::string::npos; at = raw.find("{port}"))
        raw.replace(at, 6, std::to_string(port));
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    boost::system::error_code ec;
    // A refusal may come (and the connection close) before the whole request is written.
    asio::write(socket, asio::buffer(raw), ec);
    // A failed write is no failure of the exchange: the answer may be waiting already, and the
    // read loop needs a clear error to start with.
    ec.clear();
    std::string all;
    char buf[65536];
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buf), ec);
        // Appended before the error is looked at, so that no bytes are lost; at the end of the
        // stream n is 0.
        all.append(buf, n);
        if (ec) break;
    }
    Answer a;
    // The first blank line ends the headers. Without one, everything counts as head and the body
    // is empty.
    const auto split = all.find("\r\n\r\n");
    a.head = all.substr(0, split);
    a.body = split == std::string::npos ? std::string() : all.substr(split + 4);
    // In "HTTP/1.1 200 OK" the code starts at index 9 and takes three characters, so a shorter
    // head is not parsed.
    if (a.head.size() > 12) a.status = std::stoi(a.head.substr(9, 3));
    return a;
}

// Builds a request whose Host names the real port once http_exchange has filled it in. Each extra
// header must bring its own line end. The body must not contain "{port}": it would be replaced
// after Content-Length was counted, and the two would no longer agree.
std::string request(std::string_view method, std::string_view path, std::string_view body,
                    std::string_view extra_headers = {}) {
    std::string r = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n";
    r += extra_headers;
    r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    r += body;
    return r;
}

std::string authorized(std::string_view body) {
    return request("POST", "/mcp", body,
                   "Authorization: Bearer " + kToken + "\r\nContent-Type: application/json\r\n");
}

// Starts an endpoint with a known token on a port the system picks. The state is shared with the
// endpoint, so a test can change the token, the sessions or the handlers while the server runs.
class EndpointTest : public ::testing::Test {
  protected:
    EndpointTest() {
        // Captures down to the trace level, so that the checks for leaked text also cover the most
        // detailed records.
        test::LogCapture::get("trace");
        state->set_token(kToken);
        auto launched = McpEndpoint::launch(rt.executor(), state, 0);
        // An ASSERT returns from its function, which a constructor does not allow, so this is an
        // EXPECT.
        EXPECT_TRUE(launched) << launched.message();
        endpoint = std::move(*launched);
        port = endpoint->port();
    }
    // Stops the server while the runtime and the state are still whole; members are destroyed only
    // after this body.
    ~EndpointTest() override { endpoint->stop(); }

    // Declared before the endpoint and so destroyed after it, as the endpoint runs on this
    // executor.
    runtime::Runtime rt{2, 1};
    std::shared_ptr<McpState> state = std::make_shared<McpState>();
    std::shared_ptr<McpEndpoint> endpoint;
    std::uint16_t port = 0;
};

TEST_F(EndpointTest, TheTokenIsChecked) {
    const std::string unauthorized =
        R"({"error":"Missing or invalid bearer token. Quorv shows the current token under Settings > AI; it changes when the server is restarted."})";
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    struct Case {
        const char* name;
        std::string header;
        int status;
    };
    // The scheme is matched by case and with its space, and the token in full: kToken.substr(1)
    // has 42 of the 43 characters. Blanks after the token are dropped before the comparison.
    const Case cases[] = {
        {"none", "", 401},
        {"lower-case scheme", "Authorization: bearer " + kToken + "\r\n", 401},
        {"no space", "Authorization: Bearer" + kToken + "\r\n", 401},
        {"one short", "Authorization: Bearer " + kToken.substr(1) + "\r\n", 401},
        {"trailing blanks", "Authorization: Bearer " + kToken + " \t \r\n", 200},
        {"exact", "Authorization: Bearer " + kToken + "\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = http_exchange(port, request("POST", "/mcp", ping, c.header));
        EXPECT_EQ(a.status, c.status);
        if (c.status == 401) {
            // Each kind of refusal has the same text, so the answer does not tell which part was
            // wrong.
            EXPECT_EQ(a.body, unauthorized);
            EXPECT_NE(a.head.find("Content-Type: application/json"), std::string::npos);
        } else {
            EXPECT_EQ(a.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
        }
    }
    // Nothing of the token, the header or the body reaches the log.
    (void)http_exchange(port,
                        authorized(R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"x":"hunter2"}})"));
    auto& log = test::LogCapture::get();
    // The requests above carried the token in several forms, and the last one carried "hunter2" in
    // its params.
    EXPECT_EQ(log.count(kToken), 0u);
    EXPECT_EQ(log.count("hunter2"), 0u);
    EXPECT_EQ(log.count("Bearer"), 0u);
    // A replaced token takes effect with the next request.
    state->set_token(std::string("another-token-of-another-length"));
    // authorized() still sends kToken, which the endpoint must now refuse without a restart.
    EXPECT_EQ(http_exchange(port, authorized(ping)).status, 401);
}

TEST_F(EndpointTest, BodiesAndBatches) {
    // Sent without a token, yet answered 413 and not 401: the size limit is applied before the
    // token is checked.
    Answer big = http_exchange(port, request("POST", "/mcp", std::string(kMaxBodyBytes + 1, ' ')));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
    // A body of exactly the limit passes. The quotes at both ends make it one long JSON string,
    // which parses but is no request, so the error is -32600 and not the parse error -32700.
    std::string exact(kMaxBodyBytes, 'x');
    exact.front() = '"';
    exact.back() = '"';
    Answer limit = http_exchange(port, authorized(exact));
    EXPECT_EQ(limit.status, 200);
    EXPECT_NE(limit.body.find("-32600"), std::string::npos);
    Answer empty = http_exchange(port, authorized(""));
    // Errors of the JSON-RPC layer travel inside an HTTP 200; other codes are kept for the HTTP
    // layer.
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.starts_with(
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Invalid JSON: )"))
        << empty.body;
    // Without an id there is nothing to answer: 202, no body and no content type.
    Answer note =
        http_exchange(port, authorized(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(note.status, 202);
    EXPECT_EQ(note.body, "");
    EXPECT_EQ(note.head.find("Content-Type"), std::string::npos);
    // An empty batch asks for nothing and is accepted like a notification.
    EXPECT_EQ(http_exchange(port, authorized("[]")).status, 202);
    Answer batch = http_exchange(port, authorized(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
                                                  R"({"jsonrpc":"2.0","method":"notifications/initialized"},)"
                                                  R"({"jsonrpc":"2.0","id":2,"method":"ping"}])"));
    EXPECT_EQ(batch.status, 200);
    // Three messages give two answers, in the order of the requests; the notification in the
    // middle leaves no gap or null.
    EXPECT_EQ(batch.body, R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}}])");
    // A request member given twice makes that message unreadable; the other members of a batch go on.
    Answer twice = http_exchange(
        port, authorized(R"([{"jsonrpc":"2.0","id":1,"method":"ping","method":"ping"},)"
                         R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"a":1,"a":2}}])"));
    // The first message loses its id 1 and is answered with null, since nothing in an unreadable
    // message is used. The repeated "a" in the second one does no harm: it lies inside params, not
    // among the request's own members.
    EXPECT_EQ(
        twice.body,
        R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Not a JSON-RPC request: duplicate field `method`"}},)"
        R"({"jsonrpc":"2.0","id":2,"result":{}}])");
    // The byte 0xFF occurs in no valid UTF-8. This is refused with 400 before JSON is looked at.
    Answer not_utf8 = http_exchange(port, authorized("\"\xff\""));
    EXPECT_EQ(not_utf8.status, 400);
    EXPECT_TRUE(not_utf8.body.starts_with("Request body didn't contain valid UTF-8: "));
    // 10,000 levels deep: refused by the parser's depth limit, answered, and the server goes on.
    Answer deep = http_exchange(port, authorized(std::string(10000, '[') + std::string(10000, ']')));
    EXPECT_EQ(deep.status, 200);
    EXPECT_NE(deep.body.find("-32700"), std::string::npos);
    // A ping after the deep body shows that the server outlived it.
    EXPECT_EQ(http_exchange(port, authorized(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")).status, 200);
}

// A batch is bounded by its number of messages and by the size of its answer: 20,000 tools/list
// are answered with one error, unrun; answers past the size limit leave the messages after them
// unrun, each request among them answered so.
TEST_F(EndpointTest, ABatchIsBoundedInLengthAndAnswer) {
    std::string many = "[";
    // The comma goes before each message except the first, which keeps the array valid.
    for (int i = 0; i < 20000; ++i)
        many += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                R"(,"method":"tools/list"})";
    many += "]";
    Answer refused = http_exchange(port, authorized(many));
    EXPECT_EQ(refused.status, 200);
    // One object and not an array: the batch is refused as a whole, so the error belongs to no
    // single id.
    EXPECT_EQ(
        refused.body,
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"A batch holds at most 100 messages; this one holds 20000. Send them in smaller batches."}})");
    // Exactly 100 messages is still allowed, and each ping gets its answer.
    std::string hundred = "[";
    for (int i = 0; i < 100; ++i)
        hundred += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                   R"(,"method":"ping"})";
    EXPECT_EQ(boost::json::parse(http_exchange(port, authorized(hundred + "]")).body).as_array().size(),
              100u);

    // Each read of a full ring answers some 64 KiB: 100 of them would be 6.5 MB.
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    // Fills the session's buffer to at least its full size, so that each read has as much to
    // return as it can.
    std::string lines;
    while (lines.size() < kRingBytes) lines += std::string(99, 'x') + "\n";
    rt.block_on(state->record_session_output("t1", lines));
    std::string reads = "[";
    for (int i = 0; i < 100; ++i)
        reads +=
            std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
            R"(,"method":"tools/call","params":{"name":"read_output","arguments":{"sessionId":"t1","lines":500}}})";
    Answer cut = http_exchange(port, authorized(reads + "]"));
    ASSERT_EQ(cut.status, 200);
    // The limit is noticed only after an answer has crossed it. The allowance covers that last
    // answer of some 64 KiB and the short errors for the messages after it.
    EXPECT_LT(cut.body.size(), kMaxBatchAnswerBytes + 200000);
    const auto answers = boost::json::parse(cut.body).as_array();
    // Cut off does not mean dropped: each of the 100 requests has an answer, with a result at the
    // front and an error at the end.
    ASSERT_EQ(answers.size(), 100u);
    EXPECT_TRUE(answers.front().as_object().contains("result"));
    // The unrun message keeps its own id, so the client can tell which ones to send again.
    EXPECT_EQ(answers.back().as_object().at("id"), 99);
    EXPECT_EQ(
        boost::json::serialize(answers.back().as_object().at("error")),
        R"({"code":-32000,"message":"The batch's answer reached its limit of 4 MiB, so this message was not run. Send it again in a smaller batch."})");
}

TEST_F(EndpointTest, MethodsPathsAndHeaders) {
    // The information document needs no token.
    Answer health = http_exchange(port, request("GET", "/health", ""));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(
        health.body,
        R"({"hint":"POST JSON-RPC to /mcp with an Authorization: Bearer <token> header. The token is shown in Quorv under Settings > AI.","protocolVersion":"2025-06-18","server":"quorv","sharedSessions":0,"status":"listening","version":"0.8.7"})");
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    // The query is left out when the path is matched, and the count follows the session shared
    // just before.
    Answer info = http_exchange(port, request("GET", "/mcp?x=1", ""));
    EXPECT_NE(info.body.find(R"("sharedSessions":1)"), std::string::npos);
    // HEAD is answered like GET but without the body.
    Answer head = http_exchange(port, request("HEAD", "/mcp", ""));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    Answer del = http_exchange(port, request("DELETE", "/mcp", ""));
    EXPECT_EQ(del.status, 405);
    EXPECT_NE(del.head.find("Allow: GET, HEAD, POST"), std::string::npos);
    // A known path with the wrong method gives 405; the unknown paths below give 404, and a slash
    // at the end already makes a path unknown.
    EXPECT_EQ(http_exchange(port, request("POST", "/health", "")).status, 405);
    EXPECT_EQ(http_exchange(port, request("GET", "/mcp/", "")).status, 404);
    EXPECT_EQ(http_exchange(port, request("GET", "/", "")).status, 404);
    // request() writes a Host line of its own, so this one is the second.
    Answer two_hosts = http_exchange(port, request("GET", "/health", "", "Host: evil.example\r\n"));
    EXPECT_EQ(two_hosts.status, 400);
    // HTTP/1.1 demands a Host header, so a request without one is malformed: 400, not the 403 of a
    // wrong name.
    Answer no_host = http_exchange(port, "GET /health HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(no_host.status, 400);
}

// A web page can make a browser send requests to a loopback port, under a name that resolves to it
// or from a foreign origin. The endpoint therefore accepts only its own loopback names with its
// own port, and an Origin, if there is one, must be such an address over http.
TEST_F(EndpointTest, HostAndOriginMustNameThisServer) {
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    struct Case {
        const char* name;
        std::string host;
        std::string origin;  // empty: none sent
        int status;
    };
    // http_exchange puts in the real port, in the Host and in the Origin alike.
    const std::string p = "{port}";
    const Case cases[] = {
        {"127.0.0.1 with the port", "127.0.0.1:" + p, "", 200},
        {"localhost in any case", "LocalHost:" + p, "", 200},
        {"[::1]", "[::1]:" + p, "", 200},
        {"the page's own origin form", "127.0.0.1:" + p, "http://localhost:" + p, 200},
        {"a rebound name", "evil.example:" + p, "", 403},
        {"no port", "127.0.0.1", "", 403},
        {"another port", "127.0.0.1:1", "", 403},
        {"a foreign origin", "127.0.0.1:" + p, "http://evil.example", 403},
        {"an origin of null", "127.0.0.1:" + p, "null", 403},
        {"https origin", "127.0.0.1:" + p, "https://127.0.0.1:" + p, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string origin = c.origin.empty() ? std::string() : "Origin: " + c.origin + "\r\n";
        // The unknown path is among them to fix the order: a foreign host gets 403 there and not
        // 404, so the names are checked before the path.
        for (std::string_view path : {"/mcp", "/health", "/nowhere"}) {
            SCOPED_TRACE(path);
            std::string raw = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + c.host + "\r\n" + origin +
                              "Connection: close\r\n\r\n";
            Answer a = http_exchange(port, raw);
            if (c.status == 403) {
                EXPECT_EQ(a.status, 403);
                // A refusal must not carry the information document.
                EXPECT_EQ(a.body.find("sharedSessions"), std::string::npos);
            } else {
                // Only "not 403" can be asked here, because /nowhere is answered 404 for a good
                // host.
                EXPECT_NE(a.status, 403);
            }
        }
        // The same host and origin with the right token: a valid token does not make up for a
        // foreign name.
        std::string post = "POST /mcp HTTP/1.1\r\nHost: " + c.host;
        post += "\r\n";
        post += origin;
        post += "Authorization: Bearer ";
        post += kToken;
        post += "\r\nContent-Length: " + std::to_string(ping.size());
        post += "\r\nConnection: close\r\n\r\n";
        post += ping;
        EXPECT_EQ(http_exchange(port, post).status, c.status);
    }
}

// The Accept header alone decides: a GET of /mcp that asks for an event stream gets 405, while one
// that asks for JSON gets the document.
TEST_F(EndpointTest, AnEventStreamIsRefusedWith405) {
    Answer stream = http_exchange(port, request("GET", "/mcp", "", "Accept: text/event-stream\r\n"));
    EXPECT_EQ(stream.status, 405);
    EXPECT_NE(stream.head.find("Allow: GET, HEAD, POST"), std::string::npos);
    EXPECT_EQ(stream.body, "");
    Answer plain = http_exchange(port, request("GET", "/mcp", "", "Accept: application/json\r\n"));
    EXPECT_EQ(plain.status, 200);
    EXPECT_NE(plain.body.find(R"("server":"quorv")"), std::string::npos);
}

// Reads until the peer closes; true when it did (false: an answer came instead).
bool closed_unanswered(tcp::socket& socket) {
    char buf[256];
    boost::system::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(buf), ec);
    // A clean end and a reset both count as closed, as long as no byte came first.
    return n == 0 && ec;
}

TEST(EndpointStrangers, IdleConnectionsWithoutTheTokenCloseAndDoNotLockTheAgentOut) {
    runtime::Runtime rt{2, 1};
    auto state = std::make_shared<McpState>();
    state->set_token(kToken);
    // Short limits keep the test quick: half a second to show the token, and eight connections per
    // peer that have not shown it.
    auto launched = McpEndpoint::launch(
        rt.executor(), state, 0, EndpointLimits{.auth_time = 500ms, .max_unauthenticated_per_peer = 8});
    ASSERT_TRUE(launched) << launched.message();
    const std::uint16_t port = (*launched)->port();
    asio::io_context io;
    // A stranger fills every slot and sends nothing (or drips a header that never ends).
    std::vector<tcp::socket> strangers;
    // 80 connections are ten times what one peer may hold. They come from the same address as the
    // agent, so the limit must not shut out newcomers from that address.
    for (int i = 0; i < 80; ++i) {
        tcp::socket s(io);
        s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        if (i % 2 == 1) asio::write(s, asio::buffer(std::string("GET /health HTTP/1.1\r\nX-Drip: ")));
        strangers.push_back(std::move(s));
    }
    // The agent still gets in, with its token, on a new connection.
    Answer ping = http_exchange(port, authorized(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    EXPECT_EQ(ping.status, 200);
    EXPECT_NE(ping.body.find(R"("result":{})"), std::string::npos);
    // Every stranger's connection is closed unanswered, the last ones at the token's time limit.
    for (tcp::socket& s : strangers) EXPECT_TRUE(closed_unanswered(s));
    // A stranger served the tokenless document on a kept-alive connection is closed after it too.
    tcp::socket kept(io);
    kept.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    // Written by hand because request() adds "Connection: close". Without that header HTTP/1.1
    // keeps the connection open, so the read loop below ends only if the server closes it.
    const std::string get = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    asio::write(kept, asio::buffer(get));
    std::string all;
    char buf[4096];
    boost::system::error_code ec;
    while (!ec) all.append(buf, kept.read_some(asio::buffer(buf), ec));
    // The document was served in full before the connection was closed.
    EXPECT_NE(all.find("200 OK"), std::string::npos);
    EXPECT_NE(all.find("listening"), std::string::npos);
    // An agent's kept-alive connection stays open past the limit and answers again.
    tcp::socket agent(io);
    agent.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    const std::string body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    // Again without "Connection: close", so both rounds can use the same connection.
    const std::string post = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nAuthorization: Bearer " + kToken +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int round = 0; round < 2; ++round) {
        asio::write(agent, asio::buffer(post));
        std::string answer;
        // The connection stays open and no end of stream marks the end of the answer, so reading
        // stops at the id.
        while (answer.find(R"("id":2)") == std::string::npos) {
            const std::size_t n = agent.read_some(asio::buffer(buf), ec);
            // A connection closed by the server would show here, in the second round above all.
            ASSERT_FALSE(ec) << ec.message();
            answer.append(buf, n);
        }
        if (round == 0) {
            // Past the stranger's limit.
            asio::steady_timer wait(io, 800ms);
            // Blocks for 800 ms, more than the 500 ms allowed without a token. A connection that
            // has shown its token must survive it.
            wait.wait();
        }
    }
    (*launched)->stop();
}

// A command reaches the input writer only after the user's approval, and no confirm handler is set
// here. Neither a batch nor a notification may get round that question.
TEST_F(EndpointTest, BatchedAndNotifiedSendsTypeNothingUnasked) {
    // Atomic because the writer would run on a runtime thread.
    std::atomic<int> typed{0};
    // The writer would succeed, so a count of zero means that it was not reached.
    state->set_input_writer(std::make_shared<const InputWriter>(
        [&](std::string, std::string, std::string, SessionKind) -> boost::asio::awaitable<Status> {
            ++typed;
            co_return ok_status();
        }));
    (void)state->set_agent("linux-administrator");
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    const std::string send =
        R"({"name":"send_input","arguments":{"sessionId":"t1","command":"uptime","rationale":"see the uptime now"}})";
    // The batch describes the session and then sends the same command twice, once as a
    // notification and once as a request.
    Answer batch = http_exchange(
        port,
        authorized(
            R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"describe_session","arguments":{"sessionId":"t1"}}},)"
            R"({"jsonrpc":"2.0","method":"tools/call","params":)" +
            send + "}," + R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)" + send + "}]"));
    ASSERT_EQ(batch.status, 200);
    auto responses = boost::json::parse(batch.body).as_array();
    // Answers for ids 1 and 2 only; the notified send between them is silent.
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_NE(
        boost::json::serialize(responses[1]).find("Quorv cannot ask the user to approve this right now"),
        std::string::npos)
        << batch.body;
    // A lone notification says nothing about its outcome, so the counter is the only evidence.
    Answer note =
        http_exchange(port, authorized(R"({"jsonrpc":"2.0","method":"tools/call","params":)" + send + "}"));
    EXPECT_EQ(note.status, 202);
    EXPECT_EQ(typed.load(), 0);
}

TEST_F(EndpointTest, ATakenPortIsNamed) {
    // The fixture's own endpoint holds this port, so the second launch must fail and name the
    // port.
    auto second = McpEndpoint::launch(rt.executor(), state, port);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message(),
              "Port " + std::to_string(port) +
                  " is already in use. Choose another in Settings, or leave the port at 0 to let "
                  "the system pick a free one.");
}

TEST_F(EndpointTest, AStopLetsTheRequestInProgressFinish) {
    // asked tells the test that the request is in progress, and release lets the handler finish.
    // Both are atomic, as test and handler run on different threads.
    std::atomic<bool> asked{false};
    std::atomic<bool> release{false};
    state->set_confirm_handler(
        std::make_shared<const ConfirmHandler>([&](ConfirmRequest) -> boost::asio::awaitable<bool> {
            asked = true;
            asio::steady_timer tick(co_await asio::this_coro::executor);
            // Waits on a timer and not with a sleep, so the coroutine gives its worker back
            // between two looks at the flag.
            while (!release) {
                tick.expires_after(1ms);
                co_await tick.async_wait(asio::use_awaitable);
            }
            co_return false;
        }));
    (void)state->set_agent("linux-administrator");
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", ""));
    // The arguments are put in as raw JSON, so the caller passes a complete object.
    auto tool = [&](std::string name, std::string args) {
        return authorized(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name +
                          R"(","arguments":)" + args + "}}");
    };
    ASSERT_EQ(http_exchange(port, tool("describe_session", R"({"sessionId":"t1"})")).status, 200);
    // http_exchange blocks until its answer comes, which needs the release below, so it runs on
    // its own thread.
    auto pending = std::async(std::launch::async, [&] {
        return http_exchange(
            port,
            tool("send_input", R"({"sessionId":"t1","command":"uptime","rationale":"see the uptime now"})"));
    });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!asked && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(asked);
    // Comes back while the handler is still waiting for release. A stop that waited for open
    // requests would never return here.
    rt.block_on(endpoint->stop_and_wait());
    asio::io_context io;
    tcp::socket refused(io);
    boost::system::error_code ec;
    // The listener must be closed by now, although the older connection is still being served.
    refused.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    EXPECT_TRUE(ec) << "a new connection after the stop was accepted";
    release = true;
    // The request that was in progress gets its full answer after the stop: the handler's false,
    // told as a rejection.
    Answer answer = pending.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("The user rejected this command."), std::string::npos) << answer.body;
}

// A stop asked on the runtime's only worker: the worker is not held while the listener closes on its
// strand (a handler queued before the stop runs before the stop is over), and the port is closed then.
TEST(EndpointStop, AStopOnTheOnlyWorkerDoesNotHoldIt) {
    // With one worker, any step that blocks it also blocks the handlers the stop depends on.
    runtime::Runtime one{1, 1};
    auto state = std::make_shared<McpState>();
    auto launched = McpEndpoint::launch(one.executor(), state, 0);
    ASSERT_TRUE(launched) << launched.message();
    std::shared_ptr<McpEndpoint> endpoint = std::move(*launched);
    const std::uint16_t port = endpoint->port();
    // Shared, so that the posted handler can still use the flag even if it runs after the
    // coroutine has ended.
    auto ran_before_end = std::make_shared<std::atomic<bool>>(false);
    // Takes all it needs as parameters, which are copied into the coroutine's frame; captures
    // would stay in the lambda object.
    auto stopping = [](std::shared_ptr<McpEndpoint> ep, std::shared_ptr<std::atomic<bool>> flag,
                       asio::any_io_executor ex) -> asio::awaitable<bool> {
        // Queued behind the running coroutine on the only worker, so it can run only once the
        // coroutine suspends. If the stop blocked instead, the flag would still be false when it
        // is read.
        asio::post(ex, [flag] { flag->store(true); });
        co_await ep->stop_and_wait();
        co_return flag->load();
    };
    const bool queued_ran = one.block_on(stopping(endpoint, ran_before_end, one.executor()));
    EXPECT_TRUE(queued_ran) << "the stop held the worker until it was over";
    asio::io_context io;
    tcp::socket refused(io);
    boost::system::error_code ec;
    // Once stop_and_wait is over the port must be closed, not merely about to close.
    refused.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    EXPECT_TRUE(ec) << "a new connection after the stop was accepted";
}

}  // namespace
}  // namespace quorv::mcp
