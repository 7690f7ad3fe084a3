#include "shell/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <charconv>
#include <exception>
#include <fstream>
#include <future>
#include <sstream>

#include "core/atomic_file.hpp"
#include "shell/capabilities.hpp"
#include "shell/frames.hpp"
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
          plugins(options.headless) {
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
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> stopped{false};

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve_http(beast::tcp_stream stream);
    asio::awaitable<void> open_channel(beast::tcp_stream stream, Request req, std::string label);
    Response serve_asset(const Request& req);
    void on_text(Connection& connection, std::string_view text,
                 const std::shared_ptr<dispatch::CallOrigin>& origin);
};

asio::awaitable<void> Server::Core::accept_loop() {
    auto self = shared_from_this();
    while (!stopped.load()) {
        auto [ec, socket] =
            co_await acceptor->async_accept(asio::make_strand(executor), asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (stopped.load() || ec == asio::error::operation_aborted || !acceptor->is_open()) break;
            continue;
        }
        beast::error_code nodelay_ec;
        socket.set_option(tcp::no_delay(true), nodelay_ec);
        auto ex = socket.get_executor();
        asio::co_spawn(ex, serve_http(beast::tcp_stream(std::move(socket))), [](std::exception_ptr) {});
    }
}

asio::awaitable<void> Server::Core::serve_http(beast::tcp_stream stream) {
    auto self = shared_from_this();
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.body_limit(64 * 1024);
        stream.expires_after(std::chrono::seconds(60));
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (ec || stopped.load()) break;
        Request req = parser.release();
        RequestFacts facts{
            .target = req.target(),
            .host = req[http::field::host],
            .origin = req[http::field::origin],
            .cookie = req[http::field::cookie],
            .websocket_upgrade = websocket::is_upgrade(req),
        };
        Response res;
        switch (policy->decide(facts)) {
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
        auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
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

asio::awaitable<void> Server::Core::open_channel(beast::tcp_stream stream, Request req, std::string label) {
    auto self = shared_from_this();
    stream.expires_never();
    Connection::WebSocket ws(std::move(stream));
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(options.max_message_bytes);
    ws.auto_fragment(false);
    auto [ec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto connection = std::make_shared<Connection>(std::move(ws), std::move(label), options.limits);
    context->hub().attach(connection);
    // The page's calls learn through the origin when it goes away.
    auto origin = std::make_shared<dispatch::CallOrigin>();
    // A named handler: a temporary one in the co_await expression is destroyed twice by this compiler.
    Connection::TextHandler on_frame = [this, origin](Connection& c, std::string_view text) {
        on_text(c, text, origin);
    };
    co_await connection->run(on_frame);
    origin->close();
    context->hub().detach(connection.get());
}

void Server::Core::on_text(Connection& connection, std::string_view text,
                           const std::shared_ptr<dispatch::CallOrigin>& origin) {
    auto parsed = parse_invoke(text);
    if (!parsed) return;  // not a call: nothing to answer
    InvokeFrame frame = std::move(*parsed);
    for (const auto& member : frame.args) {
        if (!member.value().is_object()) continue;
        const auto& obj = member.value().get_object();
        const auto* id = obj.if_contains("__channel");
        if (obj.size() == 1 && id != nullptr) {
            if (id->is_int64() && id->get_int64() >= 0 && id->get_int64() <= UINT32_MAX) {
                connection.note_channel(static_cast<std::uint32_t>(id->get_int64()));
            } else if (id->is_uint64() && id->get_uint64() <= UINT32_MAX) {
                connection.note_channel(static_cast<std::uint32_t>(id->get_uint64()));
            }
        }
    }
    const std::int64_t id = frame.id;
    std::weak_ptr<Connection> weak = connection.weak_from_this();
    dispatch::CallResponder responder([weak, id](bool resolved, std::string json) {
        if (auto target = weak.lock())
            target->send_text(resolved ? resolve_frame(id, json) : reject_frame(id, json));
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
    call.shell = context;
    call.responder = std::move(responder);
    if (!options.dispatch || !options.dispatch(std::move(call))) {
        connection.send_text(reject_frame(id, json_string("Command `" + frame.cmd + "` not found")));
    }
}

Server::Server(asio::any_io_executor executor, AssetTable assets, ServerOptions options)
    : core_(std::make_shared<Core>(std::move(executor), assets, std::move(options))) {}

Server::~Server() {
    stop();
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
