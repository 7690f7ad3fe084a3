#include "net/http1_client.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/error.hpp>

#include "net/http1_parser.hpp"
#include "runtime/deadline.hpp"

namespace quorv::net {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace detail {

struct Http1Pool {
    Http1Client::Connector connect;
    Http1ClientOptions options;
    std::mutex mutex;  // held only to search, take or append, never across a wait
    std::vector<ByteStreamPtr> idle;

    // The first idle connection that can serve a request, its waits moved onto `here` (the
    // context of the request that takes it: a log task on a connection loop reads its answer
    // there, without a hand-off between threads for every read); closed ones are dropped on the way.
    ByteStreamPtr take(const asio::any_io_executor& here) {
        std::lock_guard lock(mutex);
        for (;;) {
            std::erase_if(idle, [](const ByteStreamPtr& s) {
                if (!s->unusable()) return false;
                s->close();
                return true;
            });
            if (idle.empty()) return nullptr;
            ByteStreamPtr stream = std::move(idle.front());
            idle.front() = std::move(idle.back());
            idle.pop_back();
            stream->rebind(here);
            if (!stream->unusable()) return stream;
            stream->close();
        }
    }

    void give_back(ByteStreamPtr stream) {
        std::lock_guard lock(mutex);
        if (idle.size() >= options.max_idle) {
            stream->close();
            return;
        }
        idle.push_back(std::move(stream));
    }
};

// One request's connection while its answer is read.
struct Http1Exchange {
    std::weak_ptr<Http1Pool> pool;
    ByteStreamPtr stream;
    std::string buffer;         // read from the stream, not yet parsed
    std::vector<char> scratch;  // room for one read
    Http1ResponseParser parser;
    bool finished = false;
    // When the whole answer must have come (none: no limit), and the sentence then.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string no_answer;
    // The longest wait for one read of the body.
    std::optional<std::chrono::seconds> stall;
    // The parser asked for more bytes last time.
    bool wants_more = false;

    // Whether the buffer may go to the parser now. After it asked for more, the rest of an answer
    // is never shorter than five bytes (the smallest is a last chunk with its blank line, "0\r\n\r\n"),
    // and Beast's chunk reader wants five once it has seen the last chunk: given four (the last
    // chunk and one byte of a trailer) it trips its own check instead of asking for more.
    bool ready() const { return !buffer.empty() && (!wants_more || buffer.size() >= 5); }

    // Hands the buffer to the parser and drops what it used.
    boost::beast::error_code put() {
        boost::beast::error_code ec;
        const std::size_t used = parser.put(asio::buffer(buffer), ec);
        buffer.erase(0, used);
        wants_more = ec == http::error::need_more;
        return ec;
    }

    ~Http1Exchange() {
        if (stream) stream->close();
    }

    // Reads once more from the stream into `buffer`; false at the end of the stream. The read goes
    // into `scratch` (made once per answer) and only what came is appended: an engine that
    // flushes every log line gives a few bytes per read, and clearing a whole read's room each
    // time would cost more than the bytes themselves.
    asio::awaitable<Result<bool>> fill() {
        if (scratch.empty()) scratch.resize(kHttp1ReadSize);
        Result<std::size_t> n = make_error("");
        if (!deadline && !stall) {
            n = co_await stream->read_some(std::span<char>(scratch));
        } else {
            const auto now = std::chrono::steady_clock::now();
            auto wait = deadline ? std::max(*deadline - now, std::chrono::steady_clock::duration::zero())
                                 : std::chrono::steady_clock::duration(*stall);
            const bool stalls_first = stall && (!deadline || *stall < wait);
            if (stalls_first) wait = *stall;
            auto outcome = co_await runtime::with_deadline(wait, stream->read_some(std::span<char>(scratch)));
            if (!outcome) {
                if (stream) stream->close();
                if (stalls_first)
                    co_return make_error(Errc::timeout, "Nothing more came for " +
                                                            std::to_string(stall->count()) + " seconds.");
                co_return make_error(Errc::timeout, no_answer);
            }
            n = std::move(*outcome);
        }
        if (!n.ok()) co_return std::move(n).error();
        buffer.append(scratch.data(), *n);
        co_return *n != 0;
    }

    // At the end of the body: the connection goes back when both sides keep it alive.
    void finish() {
        finished = true;
        auto owner = pool.lock();
        if (owner && parser.keep_alive() && buffer.empty() && stream) {
            owner->give_back(std::move(stream));
        } else if (stream) {
            stream->close();
            stream.reset();
        }
    }
};

}  // namespace detail

namespace {

constexpr std::size_t kUpgradeRefusalLimit = 1024 * 1024;

const char* const kClosedEarly = "The connection closed before the answer was complete.";

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

Result<std::string> request_text(const Http1Request& request, const std::string& host) {
    if (has_line_break(request.method) || has_line_break(request.target) || request.target.empty())
        return make_error(Errc::invalid_argument, "The request cannot be sent: its target is not one line.");
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const HttpHeader& h : request.headers) {
        if (has_line_break(h.name) || has_line_break(h.value))
            return make_error(Errc::invalid_argument,
                              "The request cannot be sent: its header " + h.name + " is not one line.");
        text += h.name + ": " + h.value + "\r\n";
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT")
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    text += "\r\n";
    text += request.body;
    return text;
}

std::string parse_failure(const boost::beast::error_code& ec) {
    return "The answer could not be read: " + ec.message() + ".";
}

// Sends on `stream` and reads the answer's header. `answered` tells whether any byte came back.
asio::awaitable<Result<std::unique_ptr<detail::Http1Exchange>>> exchange_on(
    std::shared_ptr<detail::Http1Pool> pool, ByteStreamPtr stream, const std::string& text, bool head,
    bool& answered) {
    auto exchange = std::make_unique<detail::Http1Exchange>();
    exchange->pool = pool;
    exchange->stream = std::move(stream);
    exchange->parser.eager(false);
    if (head) exchange->parser.skip(true);
    QUORV_CO_CHECK(co_await exchange->stream->write_all(text));
    while (!exchange->parser.is_header_done()) {
        if (exchange->ready()) {
            const boost::beast::error_code ec = exchange->put();
            if (!ec) continue;
            if (ec != http::error::need_more) co_return make_error(Errc::network, parse_failure(ec));
        }
        QUORV_CO_TRY(const bool more, co_await exchange->fill());
        if (!more)
            co_return make_error(Errc::network, answered || !exchange->buffer.empty()
                                                    ? kClosedEarly
                                                    : "The connection closed without an answer.");
        answered = true;
    }
    exchange->parser.eager(true);
    co_return exchange;
}

asio::awaitable<Result<std::unique_ptr<detail::Http1Exchange>>> start_exchange(
    std::shared_ptr<detail::Http1Pool> pool, Http1Request request) {
    QUORV_CO_TRY(const std::string text, request_text(request, pool->options.host));
    const bool head = request.method == "HEAD";
    const bool repeatable = head || request.method == "GET";
    const asio::any_io_executor here = co_await asio::this_coro::executor;
    if (ByteStreamPtr reused = pool->take(here)) {
        bool answered = false;
        auto result = co_await exchange_on(pool, std::move(reused), text, head, answered);
        // A kept connection that the server closed meanwhile: once more on a new one, when asking
        // again cannot do anything twice.
        if (result.ok() || answered || !repeatable) co_return result;
    }
    QUORV_CO_TRY(ByteStreamPtr fresh, co_await pool->connect());
    bool answered = false;
    co_return co_await exchange_on(pool, std::move(fresh), text, head, answered);
}

// The request's total with its sentence, or the client's for a request that names none.
void settle_total(Http1Request& request, const Http1ClientOptions& options) {
    if (!request.total && !request.streamed && options.total) {
        request.total = options.total;
        if (request.no_answer.empty()) request.no_answer = options.no_answer;
    }
    if (request.total && request.no_answer.empty())
        request.no_answer = "No answer within " + std::to_string(request.total->count()) + " seconds";
}

// The exchange, its header come within the request's limit and its total; the exchange carries the
// total's end and the stall limit on to the body's reads.
asio::awaitable<Result<std::unique_ptr<detail::Http1Exchange>>> start_within(
    std::shared_ptr<detail::Http1Pool> pool, Http1Request request) {
    settle_total(request, pool->options);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string no_answer;
    if (request.total) {
        deadline = std::chrono::steady_clock::now() + *request.total;
        no_answer = request.no_answer;
    }
    const auto stall = request.stall;
    Result<std::unique_ptr<detail::Http1Exchange>> started = make_error("");
    if (!request.limit && !request.total) {
        started = co_await start_exchange(std::move(pool), std::move(request));
    } else {
        const bool total_first = request.total && (!request.limit || *request.total <= *request.limit);
        const auto limit = total_first ? *request.total : *request.limit;
        std::string late =
            total_first ? no_answer : "No answer within " + std::to_string(limit.count()) + " seconds";
        started = co_await runtime::with_deadline(limit, start_exchange(std::move(pool), std::move(request)),
                                                  std::move(late));
    }
    if (started.ok()) {
        (*started)->deadline = deadline;
        (*started)->no_answer = std::move(no_answer);
        (*started)->stall = stall;
    }
    co_return started;
}

}  // namespace

Http1Body::Http1Body() = default;
Http1Body::Http1Body(std::unique_ptr<detail::Http1Exchange> exchange) : exchange_(std::move(exchange)) {
    if (exchange_ && exchange_->parser.is_done()) exchange_->finish();
}
Http1Body::Http1Body(Http1Body&&) noexcept = default;
Http1Body& Http1Body::operator=(Http1Body&&) noexcept = default;
Http1Body::~Http1Body() = default;

bool Http1Body::finished() const {
    return !exchange_ || exchange_->finished;
}

asio::awaitable<Result<std::optional<std::string>>> Http1Body::next() {
    if (finished()) co_return std::optional<std::string>{};
    detail::Http1Exchange& ex = *exchange_;
    std::string piece;
    for (;;) {
        if (ex.ready()) {
            ex.parser.sink = &piece;
            const boost::beast::error_code ec = ex.put();
            ex.parser.sink = nullptr;
            if (ec && ec != http::error::need_more) {
                ex.finished = true;
                co_return make_error(Errc::network, parse_failure(ec));
            }
            if (ex.parser.is_done()) ex.finish();
            if (!piece.empty()) co_return std::optional<std::string>(std::move(piece));
            if (ex.finished) co_return std::optional<std::string>{};
        }
        auto more = co_await ex.fill();
        if (!more.ok()) {
            ex.finished = true;
            co_return std::move(more).error();
        }
        if (*more) continue;
        if (ex.parser.need_eof()) {
            boost::beast::error_code ec;
            ex.parser.put_eof(ec);
            ex.finished = true;
            if (ex.stream) ex.stream->close();
            if (!ec) co_return std::optional<std::string>{};
        }
        ex.finished = true;
        co_return make_error(Errc::network, kClosedEarly);
    }
}

asio::awaitable<Result<std::string>> Http1Body::read_all(std::size_t limit) {
    std::string all;
    for (;;) {
        QUORV_CO_TRY(auto piece, co_await next());
        if (!piece) co_return all;
        if (all.size() + piece->size() > limit)
            co_return make_error(Errc::io, "The answer is larger than " + std::to_string(limit) + " bytes.");
        all += *piece;
    }
}

Http1Client::Http1Client(Connector connect, Http1ClientOptions options)
    : pool_(std::make_shared<detail::Http1Pool>()) {
    pool_->connect = std::move(connect);
    pool_->options = std::move(options);
}

asio::awaitable<Result<Http1Response>> Http1Client::send(Http1Request request) const {
    QUORV_CO_TRY(auto exchange, co_await start_within(pool_, std::move(request)));
    Http1Response response;
    response.status = exchange->parser.status;
    response.reason = std::move(exchange->parser.reason);
    response.headers = std::move(exchange->parser.headers);
    response.body = Http1Body(std::move(exchange));
    co_return response;
}

asio::awaitable<Result<Http1Upgrade>> Http1Client::upgrade(Http1Request request) const {
    // The connection taken over runs for as long as its caller keeps it.
    request.streamed = true;
    QUORV_CO_TRY(auto exchange, co_await start_within(pool_, std::move(request)));
    Http1Upgrade out;
    out.status = exchange->parser.status;
    out.reason = std::move(exchange->parser.reason);
    out.headers = std::move(exchange->parser.headers);
    if (out.status == 101 || (out.status >= 200 && out.status < 300)) {
        out.stream = std::move(exchange->stream);
        out.leftover = std::move(exchange->buffer);
        co_return out;
    }
    Http1Body body(std::move(exchange));
    QUORV_CO_TRY(out.body, co_await body.read_all(kUpgradeRefusalLimit));
    co_return out;
}

std::size_t Http1Client::idle_count() const {
    std::lock_guard lock(pool_->mutex);
    return pool_->idle.size();
}

}  // namespace quorv::net
