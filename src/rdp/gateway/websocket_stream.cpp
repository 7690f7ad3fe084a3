#include "rdp/gateway/websocket_stream.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstring>
#include <variant>

#include "net/tls.hpp"

namespace quorv::rdp::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Over the bare socket: the WebSocket keeps its own timer, and nothing here sets a timeout on the
// layer beneath it (beast::tcp_stream's timer and rate policy would double this file's compile time
// for nothing). beast::ssl_stream gathers a frame's header and payload into one TLS record.
using PlainSocket = websocket::stream<asio::ip::tcp::socket>;
using TlsSocket = websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>>;

Error ws_error(const boost::system::error_code& ec) {
    return make_error(ec == asio::error::operation_aborted ? Errc::cancelled : Errc::io, ec.message());
}

}  // namespace

struct WebSocketByteStream::Impl {
    std::unique_ptr<asio::ssl::context> tls_context;  // outlives the TLS stream
    std::variant<std::unique_ptr<PlainSocket>, std::unique_ptr<TlsSocket>> socket;
    beast::flat_buffer message;
    std::size_t offset = 0;  // bytes of `message` already handed out
    bool ended = false;

    template <class F>
    decltype(auto) with_socket(F&& f) {
        if (auto* plain = std::get_if<0>(&socket)) return f(**plain);
        return f(*std::get<1>(socket));
    }
};

WebSocketByteStream::WebSocketByteStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketByteStream::~WebSocketByteStream() = default;

asio::awaitable<Result<std::unique_ptr<WebSocketByteStream>>> WebSocketByteStream::handshake(
    asio::ip::tcp::socket socket, std::string scheme, std::string host, std::string host_and_port,
    std::string target) {
    boost::system::error_code ec;
    auto impl = std::make_unique<Impl>();
    if (scheme == "ws") {
        auto ws = std::make_unique<PlainSocket>(std::move(socket));
        ws->binary(true);
        co_await ws->async_handshake(host_and_port, target, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ws_error(ec);
        impl->socket = std::move(ws);
    } else if (scheme == "wss") {
        auto ctx = net::make_client_tls_context(host);
        if (!ctx) co_return ctx.error();
        impl->tls_context = std::make_unique<asio::ssl::context>(ctx->release());
        auto ws = std::make_unique<TlsSocket>(std::move(socket), *impl->tls_context);
        boost::system::error_code address_ec;
        asio::ip::make_address(host, address_ec);
        // Server name indication carries names only, never addresses.
        if (address_ec && SSL_set_tlsext_host_name(ws->next_layer().native_handle(), host.c_str()) != 1)
            co_return make_error(Errc::crypto, "could not set the TLS server name");
        co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client,
                                                  asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ws_error(ec);
        ws->binary(true);
        co_await ws->async_handshake(host_and_port, target, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ws_error(ec);
        impl->socket = std::move(ws);
    } else {
        co_return make_error(Errc::invalid_argument,
                             "unsupported URL scheme \"" + scheme + "\" for a WebSocket");
    }
    co_return std::unique_ptr<WebSocketByteStream>(new WebSocketByteStream(std::move(impl)));
}

asio::awaitable<Result<std::size_t>> WebSocketByteStream::read_some(std::span<std::uint8_t> buffer) {
    Impl& s = *impl_;
    while (s.offset >= s.message.size()) {
        if (s.ended) co_return std::size_t{0};
        s.message.clear();
        s.offset = 0;
        boost::system::error_code ec;
        // Pings are answered and pongs taken by the WebSocket itself; neither surfaces here.
        co_await s.with_socket([&](auto& ws) {
            return ws.async_read(s.message, asio::redirect_error(asio::use_awaitable, ec));
        });
        if (ec == websocket::error::closed) {
            s.ended = true;
            co_return std::size_t{0};
        }
        if (ec) co_return ws_error(ec);
        // An empty message would read as the end of the stream: it is skipped instead.
    }
    if (buffer.empty()) co_return std::size_t{0};
    const auto data = static_cast<const std::uint8_t*>(s.message.data().data());
    const std::size_t count = std::min(buffer.size(), s.message.size() - s.offset);
    std::memcpy(buffer.data(), data + s.offset, count);
    s.offset += count;
    co_return count;
}

asio::awaitable<Status> WebSocketByteStream::write(std::span<const std::uint8_t> bytes) {
    boost::system::error_code ec;
    co_await impl_->with_socket([&](auto& ws) {
        return ws.async_write(asio::buffer(bytes.data(), bytes.size()),
                              asio::redirect_error(asio::use_awaitable, ec));
    });
    if (ec) co_return ws_error(ec);
    co_return Status{};
}

std::size_t WebSocketByteStream::pending() const {
    return impl_->message.size() - impl_->offset;
}

}  // namespace quorv::rdp::gateway
