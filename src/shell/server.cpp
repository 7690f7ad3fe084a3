#include "shell/server.hpp"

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
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <cerrno>
#include <charconv>
#include <exception>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <sstream>

#include "core/atomic_file.hpp"
#include "logging/log.hpp"
#include "net/http_exchange.hpp"
#include "net/http_serving.hpp"
#include "shell/capabilities.hpp"
#include "shell/frames.hpp"
#include "shell/server_threads.hpp"
#include "shell/shell_plugins.hpp"

namespace quorv::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::string json_string(std::string_view sentence) {
    return boost::json::serialize(boost::json::string(sentence));
}

bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 128) return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

Response plain(const Request& req, http::status status, std::string_view text) {
    Response res{status, req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::string(text);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
}

// An answer to a request that could not be read whole; the connection ends after it.
Response refusal(http::status status, std::string_view text) {
    Response res{status, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::string(text);
    res.keep_alive(false);
    res.prepare_payload();
    return res;
}

constexpr std::size_t kTargetLimit = 8 * 1024;
constexpr std::string_view kCallLog = "quorv_lib::shell::calls";

// Connections that have not yet presented the token or the cookie, oldest first. Holding more
// than the cap evicts the oldest: idle connections from other local processes cannot use up the
// process's descriptors, and a page's own connection sends its request at once.
class Guests {
  public:
    struct Guest {
        asio::any_io_executor executor;       // the connection's loop
        beast::tcp_stream* stream = nullptr;  // cleared (on its loop) when the guest leaves
    };

    std::shared_ptr<Guest> enter(asio::any_io_executor executor, beast::tcp_stream& stream, std::size_t cap) {
        auto guest = std::make_shared<Guest>(Guest{executor, &stream});
        std::vector<std::shared_ptr<Guest>> evicted;
        {
            std::lock_guard lock(mutex_);
            list_.push_back(guest);
            while (list_.size() > cap) {
                evicted.push_back(list_.front());
                list_.pop_front();
            }
        }
        for (auto& old : evicted) {
            asio::post(old->executor, [old] {
                if (old->stream == nullptr) return;
                beast::error_code ec;
                old->stream->socket().close(ec);
            });
        }
        return guest;
    }

    // On the guest's loop.
    void leave(const std::shared_ptr<Guest>& guest) {
        if (!guest) return;
        guest->stream = nullptr;
        std::lock_guard lock(mutex_);
        list_.remove(guest);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return list_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Guest>> list_;
};

}  // namespace

std::optional<std::uint16_t> read_saved_port(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

Status save_port(const std::filesystem::path& file, std::uint16_t port) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return write_file_atomic(file, std::to_string(port) + "\n");
}

struct Server::Core : std::enable_shared_from_this<Server::Core> {
    Core(asio::any_io_executor ex, AssetTable table, ServerOptions opts)
        : executor(std::move(ex)),
          assets(table),
          options(std::move(opts)),
          context(std::make_shared<ChannelContext>(executor)),
          plugins(options.headless),
          threads(ServerThreads::start(options.channel_threads)) {
        std::error_code ec;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
        install_standard_plugins(plugins, StandardPluginHooks{.exit = {}, .executable = executable});
    }

    asio::any_io_executor executor;
    AssetTable assets;
    ServerOptions options;
    std::optional<AccessPolicy> policy;
    std::optional<asio::strand<asio::any_io_executor>> accept_strand;
    std::optional<tcp::acceptor> acceptor;
    std::shared_ptr<ChannelContext> context;
    PluginRouter plugins;
    // Page connections live on these; the acceptor and command tasks stay on `executor`.
    std::shared_ptr<ServerThreads> threads;
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> stopped{false};
    Guests guests;
    std::mutex keys_mutex;
    std::map<std::string, std::string, std::less<>> window_keys;

    // Whether `key` is the key of window `label`; `label_has_key` tells whether it has one.
    bool key_matches(std::string_view label, std::string_view key, bool& label_has_key) {
        std::lock_guard lock(keys_mutex);
        auto it = window_keys.find(label);
        label_has_key = it != window_keys.end();
        return label_has_key && SessionToken::from_hex(it->second).matches(key);
    }
    std::atomic<std::uint64_t> next_page{1};

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve_http(beast::tcp_stream stream);
    asio::awaitable<void> open_channel(beast::tcp_stream stream, Request req, std::string label);
    Response serve_asset(const Request& req);
    void on_text(Connection& connection, std::string_view text,
                 const std::shared_ptr<dispatch::CallOrigin>& origin);
};

asio::awaitable<void> Server::Core::accept_loop() {
    auto self = shared_from_this();
    asio::steady_timer pause(co_await asio::this_coro::executor);
    auto backoff = std::chrono::milliseconds(10);
    while (!stopped.load()) {
        auto [ec, socket] =
            co_await acceptor->async_accept(threads->next(), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (stopped.load() || ec == asio::error::operation_aborted || !acceptor->is_open()) break;
            if (net::accept_should_pause(ec)) {
                // Waits for descriptors to come free, longer each time, instead of spinning.
                pause.expires_after(backoff);
                (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                backoff = std::min(backoff * 2, std::chrono::milliseconds(500));
            }
            continue;
        }
        backoff = std::chrono::milliseconds(10);
        beast::error_code nodelay_ec;
        socket.set_option(tcp::no_delay(true), nodelay_ec);
        auto ex = socket.get_executor();
        asio::co_spawn(ex, serve_http(beast::tcp_stream(std::move(socket))), [](std::exception_ptr) {});
    }
}

asio::awaitable<void> Server::Core::serve_http(beast::tcp_stream stream) {
    auto self = shared_from_this();
    auto guest = guests.enter(stream.get_executor(), stream, options.max_guests);
    struct Leave {
        Guests& guests;
        std::shared_ptr<Guests::Guest>& guest;
        ~Leave() { guests.leave(guest); }
    } leave{guests, guest};
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(net::kServedHeaderLimit);
        parser.body_limit(kPageBodyLimit);
        if (guest) {
            stream.expires_after(options.guest_timeout);
        } else {
            stream.expires_after(std::chrono::seconds(60));
        }
        auto [ec, n] = co_await net::read_request(stream, buffer, parser);
        if (stopped.load()) break;
        if (ec) {
            if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
                ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
                ec == asio::error::connection_reset || buffer.size() == 0)
                break;
            // A request that could not be read whole still gets its answer before the close.
            const bool line_read = !parser.get().target().empty();
            auto res = refusal(net::status_for_read_error(ec, line_read), "The request could not be read.");
            (void)co_await net::write_response(stream, res);
            break;
        }
        Request req = parser.release();
        std::string target;
        if (!well_formed_request(req, *policy, target) || target.size() > kTargetLimit) {
            auto res = target.size() > kTargetLimit
                           ? refusal(http::status::uri_too_long, "The address is too long.")
                           : refusal(http::status::bad_request, "Bad request");
            (void)co_await net::write_response(stream, res);
            break;
        }
        req.target(target);
        RequestFacts facts{
            .target = req.target(),
            .host = req[http::field::host],
            .origin = req[http::field::origin],
            .cookie = req[http::field::cookie],
            .websocket_upgrade = websocket::is_upgrade(req),
        };
        Response res;
        const Verdict verdict = policy->decide(facts);
        if (verdict != Verdict::Forbidden && guest) {
            guests.leave(guest);
            guest.reset();
        }
        switch (verdict) {
            case Verdict::Forbidden:
                res = plain(req, http::status::forbidden, "Forbidden");
                res.keep_alive(false);
                break;
            case Verdict::SetCookie:
                res = Response{http::status::see_other, req.version()};
                res.set(http::field::location, target_without_token(req.target()));
                res.set(http::field::set_cookie, policy->set_cookie_value());
                res.set(http::field::cache_control, "no-store");
                res.keep_alive(req.keep_alive());
                res.prepare_payload();
                break;
            case Verdict::Serve:
                res = serve_asset(req);
                break;
            case Verdict::OpenChannel: {
                std::string label = query_parameter(req.target(), "window").value_or("main");
                if (!valid_label(label)) {
                    res = plain(req, http::status::forbidden, "Forbidden");
                    res.keep_alive(false);
                    break;
                }
                co_await open_channel(std::move(stream), std::move(req), std::move(label));
                co_return;
            }
        }
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "no-referrer");
        const bool keep = res.keep_alive();
        auto [wec, wn] = co_await net::write_response(stream, res);
        if (wec || !keep) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

Response Server::Core::serve_asset(const Request& req) {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        auto res = plain(req, http::status::method_not_allowed, "Method not allowed");
        res.set(http::field::allow, "GET, HEAD");
        return res;
    }
    auto resolved = assets.resolve(req.target());
    if (!resolved) return plain(req, http::status::not_found, resolved.message());
    const AssetEntry& entry = **resolved;
    Response res{http::status::ok, req.version()};
    res.set(http::field::content_type, entry.content_type);
    res.set(http::field::vary, "Accept-Encoding");
    res.set(http::field::cache_control,
            entry.path.starts_with("/_app/immutable/") ? "public, max-age=31536000, immutable" : "no-cache");
    if (accepts_brotli(req[http::field::accept_encoding])) {
        res.set(http::field::content_encoding, "br");
        res.body().assign(reinterpret_cast<const char*>(entry.compressed.data()), entry.compressed.size());
    } else {
        auto bytes = decompress(entry);
        if (!bytes) return plain(req, http::status::internal_server_error, bytes.message());
        res.body() = std::move(*bytes);
    }
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    if (req.method() == http::verb::head) {
        auto length = res.body().size();
        res.body().clear();
        res.content_length(length);
    }
    return res;
}

namespace {

// The tab name a page gives: at most 64 letters, digits or hyphens; anything else counts as none.
std::string tab_name(std::string_view text) {
    if (text.size() > 64) return {};
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return {};
    }
    return std::string(text);
}

}  // namespace

asio::awaitable<void> Server::Core::open_channel(beast::tcp_stream stream, Request req, std::string label) {
    auto self = shared_from_this();
    stream.expires_never();
    Connection::WebSocket ws(stream.release_socket());
    // The handshakes keep the WebSocket's own time limits; the page's keep-alive is the
    // connection's (SendLimits::idle_timeout), which does not set a timer at every read.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    ws.read_message_max(options.max_message_bytes);
    ws.auto_fragment(false);
    // The page's label is its own when it presents the key of a window the shell opened; a
    // label that has a key cannot be claimed without it. Other pages hold their label while no
    // other page does, or take it over when the page asks to.
    bool label_has_key = false;
    const bool keyed =
        key_matches(label, query_parameter(req.target(), "window_key").value_or(""), label_has_key);
    const bool take_over = !label_has_key && query_parameter(req.target(), "takeover") == "1";
    auto [ec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto connection =
        std::make_shared<Connection>(std::move(ws), std::move(label), options.limits, keyed, threads);
    connection->set_page(next_page.fetch_add(1));
    connection->set_tab(tab_name(query_parameter(req.target(), "tab").value_or("")));
    if (options.pages.opened) options.pages.opened(connection->page());
    // A refused page is closed by claim(); the read loop then sees the close handshake through.
    const bool held = context->hub().claim(connection, take_over);
    // The page's calls learn through the origin when it goes away.
    auto origin = std::make_shared<dispatch::CallOrigin>();
    // A named handler: a temporary one in the co_await expression is destroyed twice by this compiler.
    Connection::TextHandler on_frame = [this, held, origin](Connection& c, std::string_view text) {
        if (held) on_text(c, text, origin);
    };
    co_await connection->run(on_frame);
    origin->close();
    context->hub().detach(connection.get());
    if (options.pages.gone) options.pages.gone(connection->page());
}

void Server::Core::on_text(Connection& connection, std::string_view text,
                           const std::shared_ptr<dispatch::CallOrigin>& origin) {
    if (auto ack = parse_ack(text)) {
        if (ack->channel) {
            if (options.pages.channel_acked)
                options.pages.channel_acked(connection.page(), *ack->channel, ack->bytes);
        } else if (options.pages.acked) {
            options.pages.acked(connection.page(), ack->event, ack->bytes);
        }
        return;
    }
    if (auto cancelled = parse_cancel(text)) {
        // The page no longer waits for that call; one that ended already or cannot be cancelled
        // keeps its answer.
        (void)origin->cancel(*cancelled);
        return;
    }
    auto parsed = parse_invoke(text);
    if (!parsed) {
        // Every frame that names a call gets an answer; one that names none ends the connection,
        // since the page would wait for an answer that cannot be addressed.
        if (auto id = frame_call_id(text)) {
            connection.send_text(reject_frame(*id, json_string(parsed.message())));
        } else {
            connection.close(static_cast<std::uint16_t>(websocket::close_code::policy_error),
                             parsed.message());
        }
        return;
    }
    InvokeFrame frame = std::move(*parsed);
    bool channels_noted = true;
    for (const auto& member : frame.args) {
        if (!member.value().is_object()) continue;
        const auto& obj = member.value().get_object();
        const auto* id = obj.if_contains("__channel");
        if (obj.size() == 1 && id != nullptr) {
            if (id->is_int64() && id->get_int64() >= 0 && id->get_int64() <= UINT32_MAX) {
                channels_noted &= connection.note_channel(static_cast<std::uint32_t>(id->get_int64()));
            } else if (id->is_uint64() && id->get_uint64() <= UINT32_MAX) {
                channels_noted &= connection.note_channel(static_cast<std::uint32_t>(id->get_uint64()));
            }
        }
    }
    const std::int64_t id = frame.id;
    if (!channels_noted) {
        connection.send_text(
            reject_frame(id, json_string("Too many stream channels are open in this window.")));
        return;
    }
    std::weak_ptr<Connection> weak = connection.weak_from_this();
    // Each call's arrival and answer, for start-up timelines (QUORV_LOG=quorv_lib::shell::calls=debug).
    QLOG_DEBUG(kCallLog, "Call {} {} received", id, frame.cmd);
    dispatch::CallResponder responder([weak, id, command = frame.cmd](bool resolved, std::string json) {
        QLOG_DEBUG(kCallLog, "Call {} answered", id);
        if (auto target = weak.lock()) target->send_reply(id, command, resolved, json);
    });
    calls.fetch_add(1, std::memory_order_relaxed);

    if (frame.cmd.starts_with("plugin:")) {
        if (auto allowed = check_plugin_permission(frame.cmd, connection.label()); !allowed) {
            responder.reject(allowed.error());
            return;
        }
        if (frame.cmd == "plugin:opener|open_url") {
            const auto* url = frame.args.if_contains("url");
            std::string_view text =
                url != nullptr && url->is_string() ? std::string_view(url->get_string()) : "";
            if (!opener_url_allowed(text)) {
                responder.reject("Not allowed to open url " + std::string(text));
                return;
            }
        }
        PluginCall call{std::move(frame.cmd), connection.label(), std::move(frame.args), context,
                        std::move(responder)};
        plugins.route(call);
        return;
    }

    dispatch::FrontendCall call;
    call.name = frame.cmd;
    call.body = std::move(frame.args);
    call.args_json = dispatch::SecretText(dispatch::invoke_args_text(text));
    call.origin = origin;
    call.window = connection.label();
    call.page = connection.page();
    call.call_id = id;
    call.shell = context;
    call.responder = std::move(responder);
    if (!options.dispatch || !options.dispatch(std::move(call))) {
        connection.send_reply(id, frame.cmd, false, json_string("Command `" + frame.cmd + "` not found"));
    }
}

Server::Server(asio::any_io_executor executor, AssetTable assets, ServerOptions options)
    : core_(std::make_shared<Core>(std::move(executor), assets, std::move(options))) {}

// stop() throws only when memory runs out, where terminating is the answer.
Server::~Server() {  // NOLINT(bugprone-exception-escape)
    stop();
    // The closed connections end on their threads; what is still running after that is stopped.
    core_->threads->finish(std::chrono::seconds(2));
}

Status Server::listen(const std::filesystem::path& port_file) {
    auto saved = read_saved_port(port_file);
    Status bound = saved ? listen_on(*saved) : make_error("no saved port");
    if (!bound) {
        QUORV_CHECK(listen_on(0));
    }
    if (!saved || *saved != port()) {
        // The next launch tries the same port so that the page keeps its origin (and its storage).
        (void)save_port(port_file, port());
    }
    return {};
}

Status Server::listen_on(std::uint16_t port) {
    auto& core = *core_;
    if (core.acceptor) return make_error("The shell's server is already listening.");
    std::string token;
    if (core.options.token_hex) {
        token = *core.options.token_hex;
    } else {
        QUORV_TRY(auto fresh, SessionToken::generate());
        token = fresh.hex();
    }
    core.accept_strand.emplace(asio::make_strand(core.executor));
    tcp::acceptor acceptor(*core.accept_strand);
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return make_error("The shell could not listen on 127.0.0.1:" + std::to_string(port) + ": " +
                          ec.message() + ".");
    }
    const auto bound = acceptor.local_endpoint(ec).port();
    core.policy.emplace(SessionToken::from_hex(std::move(token)), bound);
    core.acceptor.emplace(std::move(acceptor));
    auto ex = core.acceptor->get_executor();
    asio::co_spawn(ex, core.accept_loop(), [](std::exception_ptr) {});
    return {};
}

void Server::stop() {
    auto core = core_;
    if (core->stopped.exchange(true)) return;
    if (core->acceptor) {
        // Closed before stop() returns, so that the port is free for the next server at once.
        auto close = [core] {
            beast::error_code ec;
            core->acceptor->close(ec);
        };
        if (core->accept_strand->running_in_this_thread()) {
            close();
        } else {
            auto done = std::make_shared<std::promise<void>>();
            asio::post(*core->accept_strand, [close, done] {
                close();
                done->set_value();
            });
            if (done->get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready) close();
        }
    }
    core->context->hub().close_all();
}

std::uint16_t Server::port() const {
    return core_->policy ? core_->policy->port() : 0;
}

std::string Server::page_address() const {
    return core_->policy ? core_->policy->page_address() : std::string();
}

const AccessPolicy& Server::policy() const {
    return *core_->policy;
}

std::string Server::window_key(std::string_view label) {
    auto& core = *core_;
    std::lock_guard lock(core.keys_mutex);
    auto it = core.window_keys.find(label);
    if (it != core.window_keys.end()) return it->second;
    // Without the system's random source no key is made and the window's page is bound like
    // any other page.
    auto fresh = SessionToken::generate();
    if (!fresh) return {};
    std::string key = fresh->hex();
    core.window_keys.emplace(std::string(label), key);
    return key;
}

std::shared_ptr<ChannelContext> Server::context() const {
    return core_->context;
}

dispatch::Emitter& Server::emitter() {
    return core_->context->emitter();
}

PluginRouter& Server::plugins() {
    return core_->plugins;
}

std::uint64_t Server::calls_delivered() const {
    return core_->calls.load();
}

}  // namespace quorv::shell
