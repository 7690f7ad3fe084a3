/*
 * Serves JSON-RPC over HTTP on the loopback address. The accept loop admits each connection to a
 * bounded list and starts a coroutine for it, which reads one request at a time, routes it and
 * writes the answer; a POST to /mcp also has its token checked and its messages run. The list is
 * shared by the accept loop, the connections and the stop path under one mutex, while a
 * connection's stream is touched only on its own executor. Stopping sets a flag that the loops
 * check, closes the listener on its strand and lets busy connections finish their answer.
 */
#include "mcp/endpoint.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>

#include "crypto/encoding.hpp"
#include "logging/log.hpp"
#include "mcp/host_check.hpp"
#include "mcp/protocol.hpp"
#include "mcp/repeated_keys.hpp"
#include "mcp/rpc_request.hpp"
#include "net/http_exchange.hpp"
#include "net/http_serving.hpp"
#include "text/utf8.hpp"

namespace quorv::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;

namespace {

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

HttpResponse text_answer(unsigned version, http::status status, std::string text, bool keep_alive) {
    HttpResponse res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::move(text);
    res.keep_alive(keep_alive);
    // Must come after the body is set, because Content-Length is computed from it.
    res.prepare_payload();
    return res;
}

HttpResponse json_answer(unsigned version, http::status status, std::string body, bool keep_alive) {
    HttpResponse res{status, version};
    res.set(http::field::content_type, "application/json");
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

HttpResponse empty_answer(unsigned version, http::status status, bool keep_alive) {
    HttpResponse res{status, version};
    res.keep_alive(keep_alive);
    // With an empty body this sets Content-Length to 0, so a client on a kept connection knows
    // that the answer has ended.
    res.prepare_payload();
    return res;
}

}  // namespace

// With no token configured, or an empty one, each value is refused. The scheme is matched
// case-sensitively, so "bearer abc" fails, while "Bearer   abc " passes for the token "abc"
// because spaces and tabs around it are trimmed.
bool check_bearer_token(const std::optional<std::string>& token, std::string_view value) {
    if (!token || token->empty()) return false;
    if (value.empty()) return false;
    // Only printable ASCII and tab are accepted; one other byte anywhere refuses the whole value.
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (!((b >= 0x20 && b <= 0x7E) || b == '\t')) return false;
    }
    constexpr std::string_view kScheme = "Bearer ";
    if (value.size() < kScheme.size() || !value.starts_with(kScheme)) return false;
    std::string_view presented = value.substr(kScheme.size());
    while (!presented.empty() && (presented.front() == ' ' || presented.front() == '\t'))
        presented.remove_prefix(1);
    while (!presented.empty() && (presented.back() == ' ' || presented.back() == '\t'))
        presented.remove_suffix(1);
    // A different length is refused at once. For equal lengths the comparison takes the same time
    // wherever the first difference lies, so timing does not tell how much of a guess was right.
    if (presented.size() != token->size()) return false;
    return crypto::constant_time_equal(
        std::span(reinterpret_cast<const std::uint8_t*>(presented.data()), presented.size()),
        std::span(reinterpret_cast<const std::uint8_t*>(token->data()), token->size()));
}

// Served without a token, so it gives the number of shared sessions but nothing that identifies
// one.
std::string info_document(const McpState& state) {
    json::object doc;
    doc["hint"] =
        "POST JSON-RPC to /mcp with an Authorization: Bearer <token> header. The token is shown in Quorv "
        "under "
        "Settings > AI.";
    doc["protocolVersion"] = kProtocolVersion;
    doc["server"] = "quorv";
    doc["sharedSessions"] = state.shared_count();
    doc["status"] = "listening";
    doc["version"] = kServerVersion;
    return json::serialize(doc);
}

// The state behind an endpoint handle. The coroutines hold it through shared_from_this, so it
// outlives the handle while a connection is still finishing its answer.
struct McpEndpoint::Core : std::enable_shared_from_this<McpEndpoint::Core> {
    // One connection, shared by its coroutine and the `open` list. `opened`, `peer` and `executor`
    // are set before the entry joins the list and do not change after, so other threads may read
    // them; the two flags are atomic for the same reason.
    struct Open {
        asio::any_io_executor executor;
        beast::tcp_stream* stream = nullptr;     // cleared on its loop when the connection ends
        std::atomic<bool> busy{false};           // serving a request
        std::atomic<bool> authenticated{false};  // a request carried the token
        std::chrono::steady_clock::time_point opened;
        asio::ip::address peer;
    };

    asio::any_io_executor executor;
    std::shared_ptr<McpState> state;
    EndpointLimits limits;
    // Runs the accept loop and the closing of the acceptor, so the two never overlap.
    std::optional<asio::strand<asio::any_io_executor>> strand;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::atomic<bool> stopped{false};
    // Guards `open`.
    std::mutex open_mutex;
    std::list<std::shared_ptr<Open>> open;

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve(beast::tcp_stream stream, std::shared_ptr<Open> entry);
    asio::awaitable<HttpResponse> answer(HttpRequest& req, bool keep_alive);
    asio::awaitable<HttpResponse> post(HttpRequest& req, bool keep_alive);
    void close_listener();
    void close_idle_connections();
    // Under `open_mutex`: makes room for a new connection from `peer`; false when there is none.
    bool make_room_locked(const asio::ip::address& peer);
    bool allowed(const HttpRequest& req) const;
};

namespace {

// Posts the close to the connection's own executor, where `stream` may be read. `busy` is looked
// at there, not by the caller, since a request may have arrived in the meantime. Closing the
// socket fails the pending read, which ends the connection's coroutine.
void close_soon(const std::shared_ptr<McpEndpoint::Core::Open>& entry) {
    if (!entry->executor) return;
    asio::post(entry->executor, [entry] {
        if (entry->stream == nullptr || entry->busy) return;
        beast::error_code ignored;
        entry->stream->socket().close(ignored);
    });
}

}  // namespace

// Authenticated connections are passed over, so they are neither evicted nor counted against their
// peer. Busy ones count but are not chosen. With a limit of 2 per peer and two idle connections
// from that peer, a third one evicts the older of the two.
bool McpEndpoint::Core::make_room_locked(const asio::ip::address& peer) {
    std::size_t from_peer = 0;
    std::shared_ptr<Open> oldest_of_peer;
    std::shared_ptr<Open> oldest;
    for (const auto& entry : open) {
        if (entry->authenticated.load()) continue;
        if (entry->peer == peer) {
            ++from_peer;
            if (!entry->busy && (!oldest_of_peer || entry->opened < oldest_of_peer->opened))
                oldest_of_peer = entry;
        }
        if (!entry->busy && (!oldest || entry->opened < oldest->opened)) oldest = entry;
    }
    std::shared_ptr<Open> evict;
    if (from_peer >= limits.max_unauthenticated_per_peer) evict = oldest_of_peer;
    // An eviction for the peer's limit already frees a slot, so the total is looked at only when
    // there was none. If each open connection is busy or authenticated, there is nothing to evict
    // and the newcomer is refused.
    if (!evict && open.size() >= limits.max_connections) {
        if (!oldest) return false;
        evict = oldest;
    }
    if (evict) {
        // Taken off the list now, not when its coroutine ends, so the slot is free for the caller.
        // The later removal by that coroutine then finds nothing and does nothing.
        open.remove(evict);
        close_soon(evict);
    }
    return open.size() < limits.max_connections;
}

asio::awaitable<void> McpEndpoint::Core::accept_loop() {
    auto self = shared_from_this();
    asio::steady_timer pause(co_await asio::this_coro::executor);
    auto backoff = std::chrono::milliseconds(10);
    while (!stopped.load()) {
        // Each socket gets a strand of its own: connections run side by side, but the handlers of
        // one connection never overlap.
        auto [ec, socket] =
            co_await acceptor->async_accept(asio::make_strand(executor), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            // Closing the listener aborts the pending accept, which brings the loop here and ends
            // it.
            if (stopped.load() || ec == asio::error::operation_aborted || !acceptor->is_open()) break;
            // Repeated failures of this kind wait 10, 20, 40, 80, 160, 320 and then 500 ms each
            // time, so the loop does not spin; a successful accept starts again at 10. Other
            // errors are retried at once.
            if (net::accept_should_pause(ec)) {
                pause.expires_after(backoff);
                (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                backoff = std::min(backoff * 2, std::chrono::milliseconds(500));
            }
            continue;
        }
        backoff = std::chrono::milliseconds(10);
        auto entry = std::make_shared<Open>();
        entry->executor = socket.get_executor();
        entry->opened = std::chrono::steady_clock::now();
        beast::error_code peer_ec;
        // If the peer has already gone, this is a default address, and such connections count
        // together as one peer.
        entry->peer = socket.remote_endpoint(peer_ec).address();
        bool admitted = false;
        {
            // The check and the insertion share one lock, so the list never grows past
            // max_connections.
            std::lock_guard lock(open_mutex);
            if (make_room_locked(entry->peer)) {
                open.push_back(entry);
                admitted = true;
            }
        }
        if (!admitted) {
            // Over the cap: the connection is closed unread.
            beast::error_code ignored;
            socket.close(ignored);
            continue;
        }
        // Taken before the socket is moved into the stream.
        auto connection_executor = socket.get_executor();
        beast::tcp_stream stream(std::move(socket));
        asio::co_spawn(connection_executor, serve(std::move(stream), entry), [](std::exception_ptr) {});
    }
}

asio::awaitable<void> McpEndpoint::Core::serve(beast::tcp_stream stream, std::shared_ptr<Open> entry) {
    auto self = shared_from_this();
    // Points into this coroutine's frame, so it must be cleared before the frame goes.
    entry->stream = &stream;
    // Runs on each way out, exceptions included. It is declared after the stream parameter and so
    // destroyed before it: a close posted earlier finds either a live stream or null.
    struct Leave {
        Core& core;
        std::shared_ptr<Open>& entry;
        ~Leave() {
            entry->stream = nullptr;
            std::lock_guard lock(core.open_mutex);
            core.open.remove(entry);
        }
    } leave{*this, entry};
    // Kept across requests, because a read may already have taken in the start of the next one.
    beast::flat_buffer buffer;
    while (!stopped.load()) {
        // A parser handles a single message, so each request needs a new one.
        http::request_parser<http::string_body> parser;
        parser.header_limit(net::kServedHeaderLimit);
        parser.body_limit(kMaxBodyBytes);
        // The next request, header and body, must arrive within the request time (an idle
        // connection closes then); before the token, within the time left to present it.
        auto read_time = limits.request_time;
        // The time to present a token counts from the opening of the connection, so further
        // requests do not extend it. With 10 s allowed and 7 s gone, the next read gets at most 3
        // s.
        if (!entry->authenticated.load()) {
            const auto left = entry->opened + limits.auth_time - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            read_time = std::min(read_time, left);
        }
        stream.expires_after(read_time);
        auto [ec, n] = co_await net::read_request(stream, buffer, parser);
        if (ec) {
            // These cases end without an answer: the peer has gone or fallen silent, the socket
            // was closed, or not a byte of a request has arrived. The other errors are answered
            // and the connection then closes, since the rest of the input can no longer be split
            // into requests.
            if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
                ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
                ec == asio::error::connection_reset || (buffer.size() == 0 && !parser.got_some()))
                break;
            HttpResponse res;
            if (ec == http::error::body_limit) {
                res = text_answer(11, http::status::payload_too_large,
                                  "Failed to buffer the request body: length limit exceeded", false);
            } else if (parser.is_header_done()) {
                res = text_answer(11, http::status::bad_request,
                                  "Failed to buffer the request body: " + ec.message(), false);
            } else {
                // An empty target means that the request line itself was not read, which bears on
                // the status chosen.
                const bool line_read = !parser.get().target().empty();
                res = text_answer(11, net::status_for_read_error(ec, line_read),
                                  "The request could not be read.", false);
            }
            (void)co_await net::write_response(stream, res);
            break;
        }
        // Set on the connection's executor, where a posted close also runs, so from here on
        // neither a stop nor an eviction cuts the request off.
        entry->busy = true;
        // The time limit covers reading and writing only; working out an answer may take longer.
        stream.expires_never();
        HttpRequest req = parser.release();
        // A valid token on any request, even a GET of /health, marks the whole connection: it is
        // then exempt from eviction and from the token deadline. This grants no access by itself,
        // as each POST to /mcp still has its own token checked.
        if (!entry->authenticated.load() && allowed(req)) {
            const auto authorization = req.find(http::field::authorization);
            if (authorization != req.end() &&
                check_bearer_token(state->bearer_token(), std::string_view(authorization->value())))
                entry->authenticated.store(true);
        }
        const bool keep = req.keep_alive();
        HttpResponse res = co_await answer(req, keep);
        // After a stop the answer still goes out, and the connection then closes.
        if (stopped.load()) res.keep_alive(false);
        stream.expires_after(limits.request_time);
        auto [wec, wn] = co_await net::write_response(stream, res);
        // Cleared only after the write, so that a close cannot truncate the answer.
        entry->busy = false;
        if (wec || !res.keep_alive()) break;
        if (!entry->authenticated.load() &&
            std::chrono::steady_clock::now() >= entry->opened + limits.auth_time)
            break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// The checks go from the outside in: one Host header, an address that names this server, a known
// path, then the method. The first two close the connection when they fail; the later ones keep it
// if the client asked for that.
asio::awaitable<HttpResponse> McpEndpoint::Core::answer(HttpRequest& req, bool keep) {
    const unsigned version = req.version();
    if (!net::one_host_header(req))
        co_return text_answer(version, http::status::bad_request, "Bad request", false);
    if (!allowed(req))
        co_return text_answer(version, http::status::forbidden,
                              "This server answers only requests addressed to 127.0.0.1, localhost or [::1] "
                              "on port " +
                                  std::to_string(port) + ", with no Origin header or one naming the same.",
                              false);
    const std::string_view path = net::target_path(req.target());
    const bool is_mcp = path == "/mcp";
    if (!is_mcp && path != "/health") co_return empty_answer(version, http::status::not_found, keep);
    const http::verb verb = req.method();
    if (verb == http::verb::post && is_mcp) co_return co_await post(req, keep);
    if (is_mcp && verb == http::verb::get) {
        // There is no event stream: a client asking for one is told so, not handed the document.
        const auto accept = req.find(http::field::accept);
        if (accept != req.end() &&
            std::string_view(accept->value()).find("text/event-stream") != std::string_view::npos) {
            HttpResponse res = empty_answer(version, http::status::method_not_allowed, keep);
            res.set(http::field::allow, "GET, HEAD, POST");
            co_return res;
        }
    }
    if (verb == http::verb::get || verb == http::verb::head) {
        HttpResponse res = json_answer(version, http::status::ok, info_document(*state), keep);
        if (verb == http::verb::head) {
            // HEAD reports the length that GET would send, so the size is taken before the body is
            // cleared and set again afterwards.
            const auto length = res.body().size();
            res.body().clear();
            res.content_length(length);
        }
        co_return res;
    }
    HttpResponse res = empty_answer(version, http::status::method_not_allowed, keep);
    res.set(http::field::allow, is_mcp ? "GET, HEAD, POST" : "GET, HEAD");
    co_return res;
}

bool McpEndpoint::Core::allowed(const HttpRequest& req) const {
    // `port` is the one actually bound, so the check also holds when the system picked it.
    return request_names_this_server(req.base(), port);
}

asio::awaitable<HttpResponse> McpEndpoint::Core::post(HttpRequest& req, bool keep) {
    const unsigned version = req.version();
    const std::string& body = req.body();
    if (!text::is_valid_utf8(std::string_view(body)))
        co_return text_answer(version, http::status::bad_request,
                              "Request body didn't contain valid UTF-8: invalid utf-8 sequence", keep);
    const auto authorization = req.find(http::field::authorization);
    const std::string_view presented =
        authorization == req.end() ? std::string_view() : std::string_view(authorization->value());
    // Checked before the body is parsed, so a caller without the token gets no JSON-RPC
    // processing. A missing header arrives here as an empty value and is refused.
    if (!check_bearer_token(state->bearer_token(), presented)) {
        json::object doc;
        doc["error"] = kUnauthorizedText;
        co_return json_answer(version, http::status::unauthorized, json::serialize(doc), keep);
    }
    auto parsed = parse_body(body);
    // A body that cannot be parsed has no id to refer to, so the error carries a null id. It
    // travels with HTTP status 200, as JSON-RPC errors do throughout this method.
    if (auto* problem = std::get_if<std::string>(&parsed))
        co_return json_answer(version, http::status::ok,
                              json::serialize(error_response(nullptr, -32700, *problem)), keep);
    json::value message = std::move(std::get<json::value>(parsed));
    // Works on the raw body because a parsed object no longer shows that a key came twice. Entry i
    // belongs to message i of a batch, entry 0 to a single message; an index past the end means no
    // repeated key.
    std::vector<std::optional<std::string>> repeated = repeated_message_keys(body);
    auto repeated_at = [&repeated](std::size_t i) {
        return i < repeated.size() ? repeated[i] : std::nullopt;
    };
    if (message.is_array()) {
        json::array elements = std::move(message.get_array());
        // Tested before the first message runs, so a batch that is too large has no effect at all.
        if (elements.size() > kMaxBatchMessages)
            co_return json_answer(version, http::status::ok,
                                  json::serialize(error_response(
                                      nullptr, -32600,
                                      "A batch holds at most " + std::to_string(kMaxBatchMessages) +
                                          " messages; this one holds " + std::to_string(elements.size()) +
                                          ". Send them in smaller batches.")),
                                  keep);
        // The answers are written as they come; once they reach the size limit, the messages left
        // are not run and each request among them is answered so.
        std::string answers = "[";
        // Places the commas and also tells whether there was anything to answer.
        bool any = false;
        auto add = [&](const json::object& one) {
            if (any) answers += ',';
            answers += json::serialize(one);
            any = true;
        };
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // Tested between messages, so the total may pass the limit by the last full answer and
            // the short refusals after it.
            if (answers.size() >= kMaxBatchAnswerBytes) {
                const json::value* id =
                    elements[i].is_object() ? elements[i].get_object().if_contains("id") : nullptr;
                // A message without an id, or with a null one, is skipped without an answer.
                if (id != nullptr && !id->is_null())
                    add(error_response(*id, -32000,
                                       "The batch's answer reached its limit of " +
                                           std::to_string(kMaxBatchAnswerBytes / (1024 * 1024)) +
                                           " MiB, so this message was not run. Send it again in a "
                                           "smaller batch."));
                continue;
            }
            // Messages run one after another in the order of the batch, so each sees the effects
            // of those before it. The element is moved out and must not be read again.
            std::optional<json::object> one =
                co_await handle_jsonrpc(state, std::move(elements[i]), repeated_at(i));
            if (one) add(*one);
        }
        // No message called for an answer, so the reply is 202 without a body instead of an empty
        // array.
        if (!any) co_return empty_answer(version, http::status::accepted, keep);
        answers += ']';
        co_return json_answer(version, http::status::ok, std::move(answers), keep);
    }
    std::optional<json::object> one = co_await handle_jsonrpc(state, std::move(message), repeated_at(0));
    if (!one) co_return empty_answer(version, http::status::accepted, keep);
    co_return json_answer(version, http::status::ok, json::serialize(*one), keep);
}

McpEndpoint::McpEndpoint(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Does not wait: the accept loop and the busy connections hold the shared state themselves and end
// in their own time.
McpEndpoint::~McpEndpoint() {
    try {
        stop();
    } catch (...) {
        // Only running out of memory throws here; the listener closes with the process then.
    }
}

// Opens and binds the listener before it returns, so a port that is taken is reported to the
// caller and not lost inside a coroutine.
Result<std::shared_ptr<McpEndpoint>> McpEndpoint::launch(asio::any_io_executor executor,
                                                         std::shared_ptr<McpState> state, std::uint16_t port,
                                                         EndpointLimits limits) {
    auto core = std::make_shared<Core>();
    core->executor = executor;
    core->state = std::move(state);
    core->limits = limits;
    core->strand.emplace(asio::make_strand(executor));
    tcp::acceptor acceptor(*core->strand);
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the one before it succeeded, so `ec` keeps the first failure for the
    // messages below.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use)
        return make_error("Port " + std::to_string(port) +
                          " is already in use. Choose another in Settings, or leave the port at 0 to let the "
                          "system pick a free one.");
    if (ec) return make_error("Could not listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    // With port 0 the system picks the port, so the real number has to be read back. The Host
    // check and port() depend on it.
    const auto local = acceptor.local_endpoint(ec);
    if (ec) return make_error(ec.message());
    core->port = local.port();
    // The acceptor and the port must be in place before the loop is started, because it uses them
    // without checking.
    core->acceptor.emplace(std::move(acceptor));
    asio::co_spawn(*core->strand, core->accept_loop(), [](std::exception_ptr) {});
    QLOG_INFO(kServerLogTarget, "MCP server listening on 127.0.0.1:{}", core->port);
    return std::make_shared<McpEndpoint>(core);
}

std::uint16_t McpEndpoint::port() const {
    return core_->port;
}

// The exchange lets only the first call do the work; later ones, the destructor's included, return
// at once. The flag is set before the closing begins, so the loops see it when their operations
// fail.
void McpEndpoint::stop() {
    auto core = core_;
    if (core->stopped.exchange(true)) return;
    // The listener belongs to its strand: it is closed there, never waited for here (the caller
    // may be the only worker that could run the strand).
    asio::post(*core->strand, [core] { core->close_listener(); });
    core->close_idle_connections();
}

asio::awaitable<void> McpEndpoint::stop_and_wait() {
    auto core = core_;
    stop();
    // Resumes once the strand has run the close posted above: the port takes no new connection.
    auto on_strand = []() -> asio::awaitable<void> { co_return; };
    // A strand runs its work in order, so this empty coroutine finishes only after the close. That
    // holds too when an earlier stop() posted it.
    auto passed = asio::co_spawn(*core->strand, on_strand, asio::use_awaitable);
    co_await std::move(passed);
}

// Must run on the acceptor's strand. The object is closed but kept, since the accept loop still
// asks it whether it is open.
void McpEndpoint::Core::close_listener() {
    beast::error_code ignored;
    if (acceptor) acceptor->close(ignored);
}

void McpEndpoint::Core::close_idle_connections() {
    // Idle connections close now; busy ones after their answer.
    std::vector<std::shared_ptr<Open>> entries;
    {
        // The lock is held only for the copy, and the copied pointers keep the entries valid even
        // if their connections end meanwhile.
        std::lock_guard lock(open_mutex);
        entries.assign(open.begin(), open.end());
    }
    for (auto& entry : entries) close_soon(entry);
}

}  // namespace quorv::mcp
