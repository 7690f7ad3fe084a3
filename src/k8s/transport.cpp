#include "k8s/transport.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <utility>

#include "net/tls.hpp"
#include "runtime/deadline.hpp"
#include "ssh/proxy/http_connect.hpp"
#include "ssh/proxy/socks.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using TlsSocket = asio::ssl::stream<tcp::socket>;

bool is_address(const std::string& host) {
    boost::system::error_code ec;
    (void)asio::ip::make_address(host, ec);
    return !ec;
}

Error io_failure(const char* what, const boost::system::error_code& ec) {
    return make_error(Errc::io, std::string(what) + ec.message());
}

// Peeks at a socket without waiting: closed, broken, or bytes nobody asked for.
bool socket_unusable(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    return true;
}

template <class Stream>
asio::awaitable<Status> bounded_write(Stream& stream, std::string_view bytes) {
    boost::system::error_code ec;
    auto write = [&]() -> asio::awaitable<void> {
        co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
    };
    asio::awaitable<void> op = write();
    const bool done = co_await runtime::with_deadline(kWriteLimit, std::move(op));
    if (!done) co_return make_error(Errc::timeout, "the request could not be written within 295 seconds");
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return io_failure("writing to the API server failed: ", ec);
    co_return ok_status();
}

class TcpStream final : public net::ByteStream {
  public:
    explicit TcpStream(tcp::socket socket) : socket_(std::move(socket)) {}

    asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) override {
        boost::system::error_code ec;
        const std::size_t n = co_await socket_.async_read_some(asio::buffer(into.data(), into.size()),
                                                               asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec == asio::error::eof || ec == asio::error::connection_reset) co_return std::size_t{0};
        if (ec) co_return io_failure("reading from the API server failed: ", ec);
        co_return n;
    }
    asio::awaitable<Status> write_all(std::string_view bytes) override {
        co_return co_await bounded_write(socket_, bytes);
    }
    bool unusable() override { return !socket_.is_open() || socket_unusable(socket_.native_handle()); }
    void close() noexcept override {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    asio::any_io_executor executor() override { return socket_.get_executor(); }

  private:
    tcp::socket socket_;
};

class TlsStream final : public net::ByteStream {
  public:
    TlsStream(std::shared_ptr<asio::ssl::context> context, std::unique_ptr<TlsSocket> stream)
        : context_(std::move(context)), stream_(std::move(stream)) {}

    asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) override {
        boost::system::error_code ec;
        const std::size_t n = co_await stream_->async_read_some(
            asio::buffer(into.data(), into.size()), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
            ec == asio::error::connection_reset)
            co_return std::size_t{0};
        if (ec) co_return io_failure("reading from the API server failed: ", ec);
        co_return n;
    }
    asio::awaitable<Status> write_all(std::string_view bytes) override {
        co_return co_await bounded_write(*stream_, bytes);
    }
    bool unusable() override {
        auto& socket = stream_->next_layer();
        if (!socket.is_open()) return true;
        // Records the TLS layer holds already (a session ticket) are not the server's bytes.
        if (SSL_pending(stream_->native_handle()) > 0) return true;
        return socket_unusable(socket.native_handle());
    }
    void close() noexcept override {
        boost::system::error_code ignored;
        stream_->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream_->next_layer().close(ignored);
    }
    asio::any_io_executor executor() override { return stream_->get_executor(); }

  private:
    std::shared_ptr<asio::ssl::context> context_;
    std::unique_ptr<TlsSocket> stream_;
};

std::string handshake_reason(SSL* ssl, const boost::system::error_code& ec) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return "the server closed the connection";
    return ec.message();
}

std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

BioPtr memory_bio(const std::string& pem) {
    return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
}

Status trust_only(SSL_CTX* ctx, const std::string& ca_pem) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return make_error(Errc::crypto, "could not set up the trust store");
    SSL_CTX_set_cert_store(ctx, store);  // the context owns it from here
    BioPtr bio = memory_bio(ca_pem);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    ERR_clear_error();
    return ok_status();
}

Status use_client_certificate(SSL_CTX* ctx, const std::string& cert_pem, const std::string& key_pem) {
    BioPtr certs = memory_bio(cert_pem);
    X509* leaf = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr);
    if (leaf == nullptr || SSL_CTX_use_certificate(ctx, leaf) != 1) {
        X509_free(leaf);
        return make_error(Errc::crypto, "the client certificate cannot be used: " + openssl_reason());
    }
    X509_free(leaf);
    while (X509* extra = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr))
        if (SSL_CTX_add_extra_chain_cert(ctx, extra) != 1) X509_free(extra);
    ERR_clear_error();
    BioPtr key_bio = memory_bio(key_pem);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr);
    const bool used = key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    if (!used || SSL_CTX_check_private_key(ctx) != 1)
        return make_error(Errc::crypto, "the client key cannot be used: " + openssl_reason());
    return ok_status();
}

asio::awaitable<Result<tcp::socket>> tcp_connect(const std::string& host, std::uint16_t port) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(host, std::to_string(port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return make_error(Errc::network, "could not find " + host + ": " + ec.message());
    tcp::socket socket(executor);
    co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return make_error(Errc::network, ec.message());
    socket.set_option(tcp::no_delay(true), ec);
    co_return std::move(socket);
}

asio::awaitable<Result<net::ByteStreamPtr>> connect_now(Endpoint endpoint,
                                                        std::shared_ptr<asio::ssl::context> tls) {
    const std::string& first_host = endpoint.proxy ? endpoint.proxy->host : endpoint.host;
    const std::uint16_t first_port = endpoint.proxy ? endpoint.proxy->port : endpoint.port;
    Result<tcp::socket> connected = co_await tcp_connect(first_host, first_port);
    if (!connected) co_return std::move(connected).error();
    tcp::socket socket = std::move(*connected);
    if (endpoint.proxy) {
        ssh::proxy::ProxyCredentials credentials;
        const bool with_credentials = endpoint.proxy->username.has_value();
        if (with_credentials) {
            credentials.username = *endpoint.proxy->username;
            credentials.password = endpoint.proxy->password.value_or("");
        }
        const ssh::proxy::ProxyCredentials* given = with_credentials ? &credentials : nullptr;
        if (endpoint.proxy->kind == ProxyAddress::Kind::socks5) {
            Status shaken =
                co_await ssh::proxy::socks5_handshake(socket, endpoint.host, endpoint.port, given);
            if (!shaken) co_return make_error(Errc::network, "SOCKS5 proxy: " + shaken.message());
        } else {
            Result<std::string> shaken =
                co_await ssh::proxy::http_connect_handshake(socket, endpoint.host, endpoint.port, given);
            if (!shaken) co_return make_error(Errc::network, shaken.message());
            if (!shaken->empty())
                co_return make_error(Errc::network, "the proxy sent bytes before the API server did");
        }
    }
    if (!endpoint.tls) co_return net::ByteStreamPtr(std::make_unique<TcpStream>(std::move(socket)));

    auto stream = std::make_unique<TlsSocket>(std::move(socket), *tls);
    if (!is_address(endpoint.tls_name) &&
        SSL_set_tlsext_host_name(stream->native_handle(), endpoint.tls_name.c_str()) != 1)
        co_return make_error(Errc::network, "the TLS server name could not be set");
    boost::system::error_code ec;
    co_await stream->async_handshake(asio::ssl::stream_base::client,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec)
        co_return make_error(Errc::network,
                             "the TLS handshake failed: " + handshake_reason(stream->native_handle(), ec));
    co_return net::ByteStreamPtr(std::make_unique<TlsStream>(std::move(tls), std::move(stream)));
}

}  // namespace

Result<std::shared_ptr<asio::ssl::context>> make_tls_context(const ClientConfig& config,
                                                             const std::string& tls_name) {
    Result<net::SslCtxPtr> native = config.insecure_skip_tls_verify ? net::make_client_tls_context()
                                                                    : net::make_client_tls_context(tls_name);
    if (!native) return std::move(native).error();
    SSL_CTX* ctx = native->get();
    if (config.insecure_skip_tls_verify) SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    if (config.ca_pem && !config.insecure_skip_tls_verify) QUORV_CHECK(trust_only(ctx, *config.ca_pem));
    if (config.client_cert_pem && config.client_key_pem)
        QUORV_CHECK(use_client_certificate(ctx, *config.client_cert_pem, *config.client_key_pem));
    return std::make_shared<asio::ssl::context>(native->release());
}

asio::awaitable<Result<net::ByteStreamPtr>> connect_endpoint(Endpoint endpoint,
                                                             std::shared_ptr<asio::ssl::context> tls) {
    asio::awaitable<Result<net::ByteStreamPtr>> op = connect_now(std::move(endpoint), std::move(tls));
    std::optional<Result<net::ByteStreamPtr>> made =
        co_await runtime::with_deadline(kConnectLimit, std::move(op));
    if (!made) co_return make_error(Errc::network, "no connection within 30 seconds");
    co_return std::move(*made);
}

}  // namespace quorv::k8s
