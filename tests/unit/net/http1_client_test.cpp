// The HTTP/1.1 client against scripted servers on a Unix socket: bodies by length, by chunks and to
// the end of the stream, piece by piece with the server held back, kept connections, answers that
// take the connection over, servers that close early, and targets built from awkward words.
#include "net/http1_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "net/url_encode.hpp"
#include "runtime/runtime.hpp"
#include "script_server.hpp"

namespace quorv::net {
namespace {

namespace asio = boost::asio;
using testing::ScriptConnection;
using testing::ScriptServer;
using namespace std::chrono_literals;

// Everything but the method and target stays at the Http1Request defaults; with_headers and
// with_limit wrap the result to fill in more.
Http1Request request(std::string method, std::string target) {
    Http1Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    return r;
}

// Takes the request by value and hands it back, so calls nest: with_headers(request("POST", t),
// {...}, "{}"). Headers and body are replaced, not added to, and leaving out the body empties it.
Http1Request with_headers(Http1Request r, std::vector<HttpHeader> headers, std::string body = {}) {
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

Http1Request with_limit(Http1Request r, std::chrono::seconds limit) {
    r.limit = limit;
    return r;
}

// The test thread stays outside the runtime: it starts a coroutine, blocks until the result is
// there, then checks it. That lets the tests use ASSERT macros and blocking waits in their own
// bodies, while coroutine code has to do without both.
class Http1ClientTest : public ::testing::Test {
  protected:
    // Runs `task` on the runtime and waits for its result (a Result has no empty state for a
    // future to start from, so it travels in an optional).
    template <class T>
    T run(asio::awaitable<T> task) {
        // The task is passed as a parameter rather than captured, so it moves into the wrapper's
        // own coroutine frame and lives there until it has finished.
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return co_await std::move(inner);
        };
        // get() blocks the calling thread, so call this from the test thread and not from a
        // coroutine on the runtime, which would hold up the worker it runs on. The optional is
        // filled whenever get() returns, and an exception in the task is rethrown here.
        return *asio::co_spawn(rt_.executor(), wrapped(std::move(task)), asio::use_future).get();
    }

    // The connector keeps its own copy of the path and can be called again whenever the client
    // needs another connection. The server still has to outlive the requests made to it.
    static Http1Client client_for(const ScriptServer& server, Http1ClientOptions options = {}) {
        std::string path = server.socket_path();
        return Http1Client([path]() { return connect_unix_socket(path); }, std::move(options));
    }

    // The whole body, with every piece checked against `max_piece`.
    asio::awaitable<Result<std::string>> drain(Http1Body& body, std::size_t max_piece = kHttp1ReadSize * 2) {
        // Checks in here are EXPECT, not ASSERT: a failing ASSERT runs a plain return, which a
        // coroutine may not contain.
        std::string all;
        for (;;) {
            QUORV_CO_TRY(auto piece, co_await body.next());
            if (!piece) co_return all;
            // The end of the body is a missing piece, not an empty one, so an empty piece would be
            // a mistake of the reader and not a sign to stop.
            EXPECT_FALSE(piece->empty());
            EXPECT_LE(piece->size(), max_piece);
            all += *piece;
        }
    }

    Result<std::string> get_body(const Http1Client& client, std::string target) {
        // The lambda captures by reference and is a temporary, yet it lasts until the end of this
        // full expression, and run blocks inside that expression. Storing the awaitable and
        // running it later would leave the captures dangling.
        return run([&]() -> asio::awaitable<Result<std::string>> {
            QUORV_CO_TRY(auto response, co_await client.send(request("GET", target)));
            co_return co_await drain(response.body);
        }());
    }

    runtime::Runtime rt_{2, 2};
};

// Serves `answer` to every request on the connection, recording each head.
ScriptServer::Script answer_all(ScriptServer*& self, std::string answer) {
    // The script has to exist before the server it records into, so it holds a reference to the
    // caller's pointer. The caller sets that pointer right after building the server and before
    // the first request; it is read here once a request head has arrived.
    return [&self, answer](ScriptConnection& c, std::size_t) {
        for (;;) {
            std::string head = c.read_head();
            // An empty head means the client has gone, which ends the script instead of looping on
            // a dead connection.
            if (head.empty()) return;
            self->record(head);
            if (!c.write(answer)) return;
        }
    };
}

TEST_F(Http1ClientTest, ReadsBodiesByLengthByChunksAndToTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // the answer, in separate writes
        std::string body;
        // Whether the connection should be idle in the client afterwards. A body that runs to the
        // end of the stream uses its connection up; one with a length, chunks or no content leaves
        // it reusable.
        bool kept;
    };
    // The writes break inside the parts that are hard to resume. In the chunked case "6;ext=1"
    // announces six bytes, the extension is ignored, " wo" arrives with the header and "rld" in
    // the next write: 5 + 6 bytes give "hello world". The trailer case splits a field name and
    // even the \r\n pair.
    const std::vector<Case> cases = {
        {"length", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Engine: one\r\n\r\nhel", "lo"}, "hello", true},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n wo", "rld\r\n",
          "0\r\n\r\n"},
         "hello world",
         true},
        {"a trailer in pieces",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "0\r\n", "X", "-Sum: 1\r", "\n\r\n"},
         "",
         true},
        {"to the end", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of ", "it"}, "all of it", false},
        {"no content", {"HTTP/1.1 204 No Content\r\n\r\n"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server([&c](ScriptConnection& conn, std::size_t) {
            if (conn.read_head().empty()) return;
            for (const auto& w : c.writes) {
                conn.write(w);
                // Without the pause the kernel could join neighbouring writes, and the client
                // would see the answer in one read.
                std::this_thread::sleep_for(5ms);
            }
            if (!c.kept) conn.close();
            // Holds a kept connection open until the client goes, so the idle count below is not
            // upset by the script ending.
            conn.read_head();
        });
        auto client = client_for(server);
        auto response = run(client.send(request("GET", "/x")));
        ASSERT_TRUE(response.ok()) << response.message();
        // Sent as X-Engine and asked for as x-engine: header names are looked up without regard to
        // case.
        if (c.writes[0].find("X-Engine") != std::string::npos) {
            EXPECT_EQ(response->header("x-engine"), "one");
        }
        // The body must be read to its end before the idle count means anything, since a
        // connection with unread body bytes cannot take another request.
        auto body = run(drain(response->body));
        ASSERT_TRUE(body.ok()) << body.message();
        EXPECT_EQ(*body, c.body);
        EXPECT_TRUE(response->body.finished());
        EXPECT_EQ(client.idle_count(), c.kept ? 1U : 0U);
    }
}

TEST_F(Http1ClientTest, KeptConnectionsServeLaterRequestsAndClosedOnesAreDropped) {
    ScriptServer* self = nullptr;
    ScriptServer server(answer_all(self, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    self = &server;
    auto client = client_for(server);
    for (int i = 0; i < 3; ++i) {
        auto body = get_body(client, "/n" + std::to_string(i));
        ASSERT_TRUE(body.ok()) << body.message();
        EXPECT_EQ(*body, "ok");
    }
    // The three requests ran one after another with their bodies read out, so one connection was
    // enough. A second accept would mean a usable connection had been thrown away.
    EXPECT_EQ(server.accepted(), 1U);
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 3U);
    EXPECT_EQ(heads[2].substr(0, heads[2].find("\r\n")), "GET /n2 HTTP/1.1");
    EXPECT_NE(heads[0].find("\r\nHost: localhost\r\n"), std::string::npos);

    // A server that closes a kept connection: the next request sees it gone and opens another.
    ScriptServer closing([](ScriptConnection& c, std::size_t) {
        if (c.read_head().empty()) return;
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        c.close();
    });
    auto second = client_for(closing);
    ASSERT_TRUE(get_body(second, "/a").ok());
    auto again = get_body(second, "/b");
    ASSERT_TRUE(again.ok()) << again.message();
    // Two accepts show that the second request went out on a new connection, and its success shows
    // that the caller did not notice the closed one.
    EXPECT_EQ(closing.accepted(), 2U);
}

TEST_F(Http1ClientTest, KeepsNoMoreIdleConnectionsThanItsLimit) {
    ScriptServer* self = nullptr;
    ScriptServer server(answer_all(self, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"));
    self = &server;
    auto client =
        client_for(server, {.host = "engine.localhost", .max_idle = 2, .total = {}, .no_answer = {}});
    auto three = run([&]() -> asio::awaitable<Result<std::size_t>> {
        // Three answers open at once need three connections; only two stay.
        std::vector<Http1Response> open;
        // The sends run in turn, not in parallel. What keeps each connection busy is the unread
        // body of the response stored in open, so the next send finds nothing idle.
        for (int i = 0; i < 3; ++i) {
            QUORV_CO_TRY(auto response, co_await client.send(request("GET", "/v")));
            open.push_back(std::move(response));
        }
        // Finishing a body gives its connection back. The first two fill the idle list, and the
        // third finds it at its limit of 2 and is dropped. The 16 is a cap on the body size, well
        // above the single byte sent.
        for (auto& r : open) QUORV_CO_CHECK(co_await r.body.read_all(16));
        co_return client.idle_count();
    }());
    ASSERT_TRUE(three.ok()) << three.message();
    EXPECT_EQ(*three, 2U);
    EXPECT_EQ(server.accepted(), 3U);
    EXPECT_NE(server.heads()[0].find("\r\nHost: engine.localhost\r\n"), std::string::npos);
}

// A stream that counts the reads made while its socket waited on another context than the task
// reading it (each such read is completed by a thread of that other context and handed over).
class WatchedStream final : public ByteStream {
  public:
    // The counter is held by reference and must outlive the stream, also while the stream sits
    // idle in a client. The test therefore declares the counter before the client, so that it is
    // destroyed after it.
    WatchedStream(ByteStreamPtr inner, std::atomic<int>& foreign)
        : inner_(std::move(inner)), foreign_(foreign) {}

    asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) override {
        const asio::any_io_executor here = co_await asio::this_coro::executor;
        // Compares the addresses of the execution contexts and not the executors, as two executors
        // can differ and still run on the same context. The check comes before the read, when the
        // socket's binding decides where the wait will happen.
        if (&asio::query(inner_->executor(), asio::execution::context) !=
            &asio::query(here, asio::execution::context))
            ++foreign_;
        co_return co_await inner_->read_some(into);
    }
    asio::awaitable<Status> write_all(std::string_view bytes) override { return inner_->write_all(bytes); }
    bool unusable() override { return inner_->unusable(); }
    void close() noexcept override { inner_->close(); }
    asio::any_io_executor executor() override { return inner_->executor(); }
    // Has to reach the inner stream: executor() reports the inner binding, so a rebind swallowed
    // here would leave the socket on its old context and the next read would be counted as
    // foreign.
    void rebind(const asio::any_io_executor& executor) override { inner_->rebind(executor); }

  private:
    ByteStreamPtr inner_;
    std::atomic<int>& foreign_;
};

TEST_F(Http1ClientTest, AKeptConnectionWaitsWhereTheRequestThatTakesItRuns) {
    ScriptServer* self = nullptr;
    ScriptServer server(answer_all(self,
                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "2\r\nok\r\n0\r\n\r\n"));
    self = &server;
    std::atomic<int> foreign{0};
    const std::string path = server.socket_path();
    Http1Client client([path, &foreign]() -> asio::awaitable<Result<ByteStreamPtr>> {
        QUORV_CO_TRY(ByteStreamPtr stream, co_await connect_unix_socket(path));
        co_return ByteStreamPtr(std::make_unique<WatchedStream>(std::move(stream), foreign));
    });
    // The workers, a connection loop (a log task) twice, the workers again: one connection serves
    // them all, each time waiting on the context of the task that reads.
    const std::vector<asio::any_io_executor> places{rt_.executor(), rt_.connection_loop(),
                                                    rt_.connection_loop(), rt_.executor()};
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        // run is no use here because it starts its task on the workers, and this test chooses the
        // place. The optional is added by hand for the same reason as there, so a failed send is
        // also wrapped by hand.
        auto wrapped = [&]() -> asio::awaitable<std::optional<Result<std::string>>> {
            auto response = co_await client.send(request("GET", "/p"));
            if (!response) co_return Result<std::string>(std::move(response).error());
            auto body = co_await drain(response->body);
            co_return body;
        };
        auto body = *asio::co_spawn(places[i], wrapped(), asio::use_future).get();
        ASSERT_TRUE(body.ok()) << body.message();
        EXPECT_EQ(*body, "ok");
    }
    // This and the next check need each other. A client that opened a new connection for each
    // place would also have no foreign reads; one accept together with none shows that the same
    // connection moved along.
    EXPECT_EQ(server.accepted(), 1U);
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(client.idle_count(), 1U);
}

TEST_F(Http1ClientTest, ABigBodyComesPieceByPieceAndHoldsTheServerBack) {
    // 20 MiB in blocks of 256 KiB is exactly 80 writes. Keep the total a multiple of the block, or
    // the script would send more than its Content-Length.
    constexpr std::size_t kTotal = 20 * 1024 * 1024;
    constexpr std::size_t kWrite = 256 * 1024;
    // Counts finished blocks, while the flag below is up during a write. Together they tell a
    // server stuck in a write from one that is between two blocks.
    std::atomic<std::size_t> written{0};
    std::atomic<bool> writing{false};
    ScriptServer server([&](ScriptConnection& c, std::size_t) {
        if (c.read_head().empty()) return;
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
        std::string block(kWrite, '\0');
        for (std::size_t done = 0; done < kTotal; done += kWrite) {
            // The byte at offset n is n mod 251. As 251 is an odd prime, the pattern does not line
            // up with blocks or buffers sized in powers of two, so a lost, repeated or swapped one
            // shows up as wrong bytes.
            for (std::size_t i = 0; i < kWrite; ++i) block[i] = static_cast<char>((done + i) % 251);
            writing = true;
            if (!c.write(block)) return;
            writing = false;
            written += kWrite;
        }
        c.read_head();
    });
    auto client = client_for(server);
    auto response = run(client.send(request("GET", "/big")));
    ASSERT_TRUE(response.ok()) << response.message();
    auto first = run(response->body.next());
    ASSERT_TRUE(first.ok() && first->has_value());

    // Nothing more is asked for: the server ends up stuck in a write with most of the body unsent.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    std::size_t seen = written.load();
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(50ms);
        // A write under way and no block finished during the last 50 ms counts as stuck. Socket
        // buffers take in some data first, so the loop waits for the progress to stop instead of
        // expecting none.
        if (writing && written.load() == seen) break;
        seen = written.load();
    }
    EXPECT_TRUE(writing.load());
    // A quarter is 5 MiB, or 20 blocks: room for what the buffers hold, yet far below what a
    // client reading ahead would have let through.
    EXPECT_LT(written.load(), kTotal / 4);

    auto rest = run([&]() -> asio::awaitable<Result<std::size_t>> {
        // The first piece was taken before the wait, so the count starts at its size. It is
        // checked against the pattern as well, and the later pieces continue from that offset.
        std::size_t offset = (*first)->size();
        for (std::size_t i = 0; i < offset; ++i)
            if ((**first)[i] != static_cast<char>(i % 251)) co_return make_error("first piece differs");
        for (;;) {
            QUORV_CO_TRY(auto piece, co_await response->body.next());
            if (!piece) co_return offset;
            if (piece->size() > 2 * kHttp1ReadSize) co_return make_error("a piece is too big");
            for (std::size_t i = 0; i < piece->size(); ++i)
                if ((*piece)[i] != static_cast<char>((offset + i) % 251))
                    co_return make_error("bytes differ");
            offset += piece->size();
        }
    }());
    ASSERT_TRUE(rest.ok()) << rest.message();
    EXPECT_EQ(*rest, kTotal);
    EXPECT_EQ(client.idle_count(), 1U);
}

TEST_F(Http1ClientTest, AnAnswerThatTakesTheConnectionOverKeepsTheBytesReadPastItsHeader) {
    struct Case {
        const char* head;
        unsigned status;
    };
    for (const Case& c :
         {Case{"HTTP/1.1 101 UPGRADED\r\nConnection: Upgrade\r\nUpgrade: tcp\r\n\r\n", 101},
          Case{"HTTP/1.1 200 OK\r\nContent-Type: application/vnd.docker.raw-stream\r\n\r\n", 200}}) {
        SCOPED_TRACE(c.status);
        ScriptServer server([&c](ScriptConnection& conn, std::size_t) {
            if (conn.read_head().empty()) return;
            // The script insists on the two body bytes before answering, which shows that an
            // upgrade request still sends its body.
            if (conn.read_exact(2) != "{}") return conn.close();
            // Header and early bytes go out in one write so that the client can read past the
            // header while looking for its end. Those extra bytes have to come back as leftover,
            // or the caller would lose the start of the stream.
            conn.write(std::string(c.head) + "early bytes|");
            if (conn.read_exact(4) != "ping") return conn.close();
            conn.write("pong");
            conn.close();
        });
        auto client = client_for(server);
        auto up = run(client.upgrade(with_headers(request("POST", "/exec/abc/start"),
                                                  {{"Connection", "Upgrade"}, {"Upgrade", "tcp"}}, "{}")));
        ASSERT_TRUE(up.ok()) << up.message();
        EXPECT_EQ(up->status, c.status);
        ASSERT_TRUE(up->stream);
        EXPECT_EQ(up->leftover, "early bytes|");
        auto rest = run([&]() -> asio::awaitable<Result<std::string>> {
            QUORV_CO_CHECK(co_await up->stream->write_all("ping"));
            std::string got;
            char buf[64];
            for (;;) {
                QUORV_CO_TRY(auto n, co_await up->stream->read_some(buf));
                // Zero bytes means the server has closed, which it does right after "pong".
                if (n == 0) co_return got;
                got.append(buf, n);
            }
        }());
        ASSERT_TRUE(rest.ok()) << rest.message();
        EXPECT_EQ(*rest, "pong");
        // A connection handed to the caller no longer belongs to the client and must not be
        // offered to a later request.
        EXPECT_EQ(client.idle_count(), 0U);
    }

    // A refusal keeps its body and hands nothing over.
    ScriptServer refusing([](ScriptConnection& conn, std::size_t) {
        if (conn.read_head().empty()) return;
        conn.write("HTTP/1.1 404 Not Found\r\nContent-Length: 17\r\n\r\n{\"message\":\"no\"}\n");
        conn.read_head();
    });
    auto refused = run(client_for(refusing).upgrade(request("POST", "/exec/x/start")));
    // A refusal is still a successful Result, because the server did answer. Callers have to look
    // at stream, not at ok(), to learn whether they were given the connection.
    ASSERT_TRUE(refused.ok()) << refused.message();
    EXPECT_EQ(refused->status, 404U);
    EXPECT_FALSE(refused->stream);
    EXPECT_EQ(refused->body, "{\"message\":\"no\"}\n");
}

TEST_F(Http1ClientTest, AServerThatClosesEarlyGivesAnError) {
    struct Case {
        const char* name;
        std::string sent;
        bool header_fails;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"before answering", "", true, "The connection closed without an answer."},
        {"inside the header", "HTTP/1.1 200 OK\r\nContent-Le", true,
         "The connection closed before the answer was complete."},
        {"inside a body by length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false,
         "The connection closed before the answer was complete."},
        {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", false,
         "The connection closed before the answer was complete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server([&c](ScriptConnection& conn, std::size_t) {
            if (conn.read_head().empty()) return;
            conn.write(c.sent);
            conn.close();
        });
        auto client = client_for(server);
        auto outcome = run([&]() -> asio::awaitable<Result<std::string>> {
            QUORV_CO_TRY(auto response, co_await client.send(request("POST", "/x")));
            // If send succeeds where the header was meant to fail, this different message makes
            // the comparison below fail instead of letting a later body error pass for it.
            if (c.header_fails) co_return make_error("the header came");
            co_return co_await response.body.read_all(1024);
        }());
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.message(), c.error);
        // A connection that broke off in the middle of an answer must not be kept for reuse.
        EXPECT_EQ(client.idle_count(), 0U);
    }
}

TEST_F(Http1ClientTest, FollowsNoRedirectAndGivesUpAtItsLimit) {
    ScriptServer* self = nullptr;
    ScriptServer redirecting(answer_all(
        self, "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"));
    self = &redirecting;
    auto moved = run(client_for(redirecting).send(request("GET", "/here")));
    ASSERT_TRUE(moved.ok()) << moved.message();
    EXPECT_EQ(moved->status, 301U);
    // One recorded head shows that the Location was left to the caller.
    EXPECT_EQ(redirecting.heads().size(), 1U);

    // The first read takes the request and the second waits for the client to leave. With one read
    // the script would be over at once, and the client would not be facing a silent server.
    ScriptServer silent([](ScriptConnection& conn, std::size_t) { conn.read_head(), conn.read_head(); });
    auto late = run(client_for(silent).send(with_limit(request("GET", "/slow"), 1s)));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.message(), "No answer within 1 seconds");
    EXPECT_TRUE(late.error().is(Errc::timeout));
}

TEST_F(Http1ClientTest, RunsOverAStreamSocketItIsHanded) {
    // One end of a socketpair stands for a relayed SSH channel; a thread answers on the other.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread peer([fd = pair[1]] {
        ScriptConnection conn(fd);
        for (int i = 0; i < 2; ++i) {
            if (conn.read_head().empty()) break;
            conn.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n0\r\n\r\n");
        }
        conn.close();
        ::close(fd);
    });
    std::atomic<int> handed{pair[0]};
    Http1Client client([&handed]() -> asio::awaitable<Result<ByteStreamPtr>> {
        // exchange gives the descriptor out once. A second connection attempt gets -1 and fails,
        // so the second ping can succeed only over the kept stream.
        const int fd = handed.exchange(-1);
        if (fd < 0) co_return make_error("no second stream");
        co_return adopt_stream_socket(co_await asio::this_coro::executor, fd);
    });
    for (int i = 0; i < 2; ++i) {
        auto body = get_body(client, "/_ping");
        ASSERT_TRUE(body.ok()) << body.message();
        EXPECT_EQ(*body, "one");
    }
    peer.join();
}

// A slash, question mark, hash, percent sign or space would change how the target is split, so
// they are escaped, while ':' and '@' may stand in a segment. "." and ".." are escaped when they
// are the whole word, since they would otherwise be read as path steps; "..a" is an ordinary name.
// Text beyond ASCII is escaped byte by byte.
TEST(UrlEncode, KeepsEachWordOneSegmentOrOneValue) {
    const std::vector<std::pair<std::string, std::string>> segments = {
        {"web-1_a.b~c", "web-1_a.b~c"},
        {"localhost/x/bb:1", "localhost%2Fx%2Fbb:1"},
        {"a?b#c", "a%3Fb%23c"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"..a", "..a"},
        {"50% off", "50%25%20off"},
        {"user@host", "user@host"},
        {"\xc3\xa9", "%C3%A9"},
    };
    for (const auto& [word, encoded] : segments) EXPECT_EQ(encode_path_segment(word), encoded) << word;
    // Stricter than a segment: ':' is escaped here too. A plus becomes %2B and a space %20,
    // because many servers read a bare plus in a query as a space.
    EXPECT_EQ(encode_query_value("{\"label\":[\"a=b&c\"]} x+y"),
              "%7B%22label%22%3A%5B%22a%3Db%26c%22%5D%7D%20x%2By");
    EXPECT_EQ(make_target("/containers/json", {{"all", "true"}, {"filters", "{}"}}),
              "/containers/json?all=true&filters=%7B%7D");
    EXPECT_EQ(make_target("/version", {}), "/version");
}

TEST_F(Http1ClientTest, AnEncodedIdReachesTheServerAsOneSegment) {
    ScriptServer* self = nullptr;
    ScriptServer server(answer_all(self, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    self = &server;
    auto client = client_for(server);
    for (const std::string id : {"a/b", "a?b", "a#b", ".."}) {
        // The same id goes into the path and into the query. ".." comes out as %2E%2E in the path
        // and unchanged in the query, where dots have no special meaning.
        const std::string target =
            make_target("/v1.41/containers/" + encode_path_segment(id) + "/json", {{"size", id}});
        ASSERT_TRUE(get_body(client, target).ok());
    }
    const std::vector<std::string> expected = {
        "GET /v1.41/containers/a%2Fb/json?size=a%2Fb HTTP/1.1",
        "GET /v1.41/containers/a%3Fb/json?size=a%3Fb HTTP/1.1",
        "GET /v1.41/containers/a%23b/json?size=a%23b HTTP/1.1",
        "GET /v1.41/containers/%2E%2E/json?size=.. HTTP/1.1",
    };
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), expected.size());
    for (std::size_t i = 0; i < heads.size(); ++i)
        EXPECT_EQ(heads[i].substr(0, heads[i].find("\r\n")), expected[i]);

    // Nothing a caller puts in a header or target can start another line.
    auto injected = run(client.send(with_headers(request("GET", "/x"), {{"X-A", "1\r\nX-B: 2"}})));
    ASSERT_FALSE(injected.ok());
    // The line break is refused with an error rather than stripped or escaped, so the caller hears
    // of it.
    EXPECT_TRUE(injected.error().is(Errc::invalid_argument));
}

// Servers that drip, stall, promise more than they send or never answer: each answer ends with a
// sentence once the request's total or its silence limit has passed, and a chunked answer with a
// trailer is read to its end.
TEST_F(Http1ClientTest, AHostileServerEndsTheAnswerWithASentence) {
    struct Case {
        const char* name;
        std::string head;   // written at once after the request
        std::string drip;   // then one byte of it per 300 ms, over and over while the client reads
        bool silent_after;  // then nothing more, until the client goes
        bool streamed;      // read under the silence limit instead of the total
        std::string error;  // empty: the body comes whole
        std::string body = {};
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The sizes are written to match: 80000000 in hexadecimal is 2^31, the same as 2147483648. A
    // huge announced size must neither be reserved up front nor refused here; what ends these
    // answers is the time limit.
    const std::vector<Case> cases = {
        {"never answers", "", "", true, false, "The server did not answer within 2 s."},
        {"a header dripped", "", "HTTP/1.1 200 OK\r\nX-Slow: ", false, false,
         "The server did not answer within 2 s."},
        {"a body dripped", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "abc", false, false,
         "The server did not answer within 2 s."},
        {"a 2^31 length, then silence", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nabc", "", true,
         false, "The server did not answer within 2 s."},
        {"a 2^31 chunk, then silence", chunked + "80000000\r\nabc", "", true, false,
         "The server did not answer within 2 s."},
        {"a streamed body that stops", chunked + "3\r\nabc\r\n", "", true, true,
         "Nothing more came for 1 seconds."},
        {"a trailer after the last chunk", chunked + "3\r\nabc\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n",
         "", false, false, "", "abc"},
        {"a trailer that never ends", chunked + "3\r\nabc\r\n0\r\nX-Checksum: ", "1", false, false,
         "The server did not answer within 2 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server([&c](ScriptConnection& conn, std::size_t) {
            if (conn.read_head().empty()) return;
            if (!c.head.empty() && !conn.write(c.head)) return;
            // Has no end of its own and stops when a write fails after the client has given up. At
            // 300 ms a byte, about six bytes arrive within the 2 s total, so a limit that started
            // afresh with every byte would never be reached.
            for (std::size_t i = 0; !c.drip.empty(); ++i) {
                std::this_thread::sleep_for(300ms);
                if (!conn.write(std::string(1, c.drip[i % c.drip.size()]))) return;
            }
            conn.read_head();  // until the client goes
        });
        auto client = client_for(server, {.host = "localhost",
                                          .max_idle = 4,
                                          .total = 2s,
                                          .no_answer = "The server did not answer within 2 s."});
        auto outcome = run([&]() -> asio::awaitable<Result<std::string>> {
            Http1Request r = request("GET", "/slow");
            r.streamed = c.streamed;
            // The silence limit is shorter than the client's 2 s total and has its own wording, so
            // the message tells which of the two ended the answer.
            if (c.streamed) r.stall = 1s;
            QUORV_CO_TRY(auto response, co_await client.send(std::move(r)));
            // The cap of 1 MiB lies far below the 2^31 bytes announced in two cases, and those
            // still have to end in a timeout: the cap applies to bytes received, not to bytes
            // promised.
            co_return co_await response.body.read_all(1024 * 1024);
        }());
        if (c.error.empty()) {
            ASSERT_TRUE(outcome.ok()) << outcome.message();
            EXPECT_EQ(*outcome, c.body);
            continue;
        }
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.message(), c.error);
        // Both limits carry the same code, so callers can recognise a timeout without reading the
        // sentence.
        EXPECT_TRUE(outcome.error().is(Errc::timeout));
        EXPECT_EQ(client.idle_count(), 0U);
    }
}

}  // namespace
}  // namespace quorv::net
