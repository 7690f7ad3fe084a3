#include "net/own_loop_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "net/tls.hpp"

namespace quorv::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

struct SslDeleter {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

bool is_address(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// OpenSSL's text for `code` as Asio words it: "<reason> (<library>)".
std::string openssl_text(unsigned long code) {
    const char* reason = ERR_reason_error_string(code);
    if (reason == nullptr) return "unknown error";
    std::string text(reason);
    if (const char* lib = ERR_lib_error_string(code)) text += std::string(" (") + lib + ")";
    return text;
}

// True when a TLS call failed because the peer closed the socket without a close_notify.
bool closed_under_tls(int error, unsigned long code, int saved_errno) {
    if (error == SSL_ERROR_ZERO_RETURN) return true;
    if (error == SSL_ERROR_SYSCALL && code == 0 && saved_errno == 0) return true;
    return error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

Error stopped_error() {
    return make_error(Errc::cancelled, "The connection was stopped");
}

}  // namespace

struct OwnLoopStream::Shared {
    Shared(int socket, SslPtr session) : fd(socket), ssl(std::move(session)) {}
    ~Shared() {
        ssl.reset();
        if (fd >= 0) ::close(fd);
    }

    asio::io_context io{1};
    // Keeps the loop's thread waiting in the loop's reactor, never on its condition variable. A
    // post from another thread then wakes it while holding the loop's lock, and lets go of the loop
    // with that lock; woken through the condition variable it would signal after unlocking, and a
    // task that drops the stream's last handle could have this thread destroy the loop while that
    // signal was still on its way (the task posted here is the one that lets the loop end).
    asio::steady_timer waits_in_reactor{io};
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
    const int fd;
    SslPtr ssl;
    std::atomic<bool> stopped{false};
    std::thread thread;
    std::thread::id thread_id;

    void stop() noexcept {
        if (!stopped.exchange(true)) ::shutdown(fd, SHUT_RDWR);
    }
};

void OwnLoopStream::Stopper::operator()(asio::cancellation_type) const noexcept {
    shared->stop();
}

OwnLoopStream::OwnLoopStream(Key /*key*/, std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    // The thread holds the loop (and so the socket) until it has left it.
    shared_->thread = std::thread([shared = shared_] {
        // A write to a peer that has gone fails with EPIPE instead of raising SIGPIPE (TLS writes
        // with write(2), which takes no MSG_NOSIGNAL).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pthread_setname_np(pthread_self(), "quorv-own-conn");
        shared->io.run();
    });
    shared_->thread_id = shared_->thread.get_id();
}

OwnLoopStream::~OwnLoopStream() {
    shared_->stop();
    shared_->keep.reset();
    if (on_own_thread()) {
        // The task running this still has to finish (and hand its result back): the thread leaves
        // the loop by itself once nothing is left on it.
        shared_->thread.detach();
        return;
    }
    // Nothing here holds the stream any more; whatever else is queued is dropped.
    shared_->io.stop();
    if (shared_->thread.joinable()) shared_->thread.join();
}

asio::any_io_executor OwnLoopStream::executor() const {
    return shared_->io.get_executor();
}

bool OwnLoopStream::on_own_thread() const {
    return std::this_thread::get_id() == shared_->thread_id;
}

void OwnLoopStream::stop() noexcept {
    shared_->stop();
}

bool OwnLoopStream::stopped() const noexcept {
    return shared_->stopped.load();
}

Status OwnLoopStream::write_all(std::string_view bytes) {
    Shared& s = *shared_;
    while (!bytes.empty()) {
        if (s.stopped) return stopped_error();
        if (s.ssl) {
            ERR_clear_error();
            const int n = SSL_write(s.ssl.get(), bytes.data(),
                                    static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)));
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            const int error = SSL_get_error(s.ssl.get(), n);
            const int saved_errno = errno;
            const unsigned long code = ERR_peek_error();
            if (s.stopped) return stopped_error();
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
            if (error == SSL_ERROR_SYSCALL && code == 0)
                return make_error(Errc::network,
                                  saved_errno != 0 ? std::strerror(saved_errno) : "End of file");
            return make_error(Errc::network, openssl_text(code));
        }
        const ssize_t n = ::send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        const int saved_errno = errno;
        if (s.stopped) return stopped_error();
        return make_error(Errc::network, std::strerror(saved_errno));
    }
    return ok_status();
}

Result<std::size_t> OwnLoopStream::read_some(std::span<char> into) {
    for (;;) {
        Result<std::optional<std::size_t>> got = read_once(into);
        if (!got) return std::move(got).error();
        if (*got) return **got;
    }
}

Result<std::optional<std::size_t>> OwnLoopStream::read_once(std::span<char> into) {
    Shared& s = *shared_;
    if (s.stopped) return stopped_error();
    if (s.ssl) {
        ERR_clear_error();
        errno = 0;
        const int n =
            SSL_read(s.ssl.get(), into.data(), static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30)));
        if (n > 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
        const int error = SSL_get_error(s.ssl.get(), n);
        const int saved_errno = errno;
        const unsigned long code = ERR_peek_error();
        if (s.stopped) return stopped_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return std::optional<std::size_t>{};
        if (closed_under_tls(error, code, saved_errno)) return std::optional<std::size_t>(0);
        if (error == SSL_ERROR_SYSCALL && code == 0)
            return make_error(Errc::network, std::strerror(saved_errno));
        return make_error(Errc::network, openssl_text(code));
    }
    const ssize_t n = ::recv(s.fd, into.data(), into.size(), 0);
    if (n > 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    const int saved_errno = errno;
    if (s.stopped) return stopped_error();
    if (n == 0) return std::optional<std::size_t>(0);
    if (saved_errno == EINTR || saved_errno == EAGAIN || saved_errno == EWOULDBLOCK)
        return std::optional<std::size_t>{};
    if (saved_errno == ECONNRESET) return std::optional<std::size_t>(0);
    return make_error(Errc::network, std::strerror(saved_errno));
}

namespace {

// Whether reads of the socket wait for bytes (the stream's way) or answer at once.
bool set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits until `fd` has bytes (or its peer's close, or a stop) or `deadline` has passed.
Status wait_for_socket(int fd, const std::atomic<bool>& stopped,
                       std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (stopped) return stopped_error();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return make_error(Errc::timeout, "The server did not answer in time");
        pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready > 0) return stopped ? Status(stopped_error()) : ok_status();
        if (ready < 0 && errno != EINTR) return make_error(Errc::network, std::strerror(errno));
    }
}

}  // namespace

Result<std::size_t> OwnLoopStream::read_some(std::span<char> into,
                                             std::chrono::steady_clock::time_point deadline) {
    Shared& s = *shared_;
    if (!s.ssl) {
        if (Status ready = wait_readable(deadline); !ready) return std::move(ready).error();
        return read_some(into);
    }
    // Under TLS one SSL_read takes a whole record, however slowly its bytes come: the socket answers
    // at once while this read lasts, and the wait for more of the record is bounded by `deadline`.
    if (!set_blocking(s.fd, false)) return make_error(Errc::network, std::strerror(errno));
    Result<std::size_t> outcome = make_error(Errc::timeout, "The server did not answer in time");
    for (;;) {
        Result<std::optional<std::size_t>> got = read_once(into);
        if (!got) {
            outcome = std::move(got).error();
            break;
        }
        if (*got) {
            outcome = **got;
            break;
        }
        // The record is incomplete: what TLS holds of it is no reason to read again, the socket is.
        if (Status ready = wait_for_socket(s.fd, s.stopped, deadline); !ready) {
            outcome = std::move(ready).error();
            break;
        }
    }
    (void)set_blocking(s.fd, true);
    return outcome;
}

Status OwnLoopStream::wait_readable(std::chrono::steady_clock::time_point deadline) {
    Shared& s = *shared_;
    // TLS reads ahead: bytes of a record not yet decrypted may wait in the session, not the socket.
    if (s.ssl && (SSL_pending(s.ssl.get()) > 0 || SSL_has_pending(s.ssl.get()) == 1)) return ok_status();
    return wait_for_socket(s.fd, s.stopped, deadline);
}

bool OwnLoopStream::certificate_requested() const {
    const Shared& s = *shared_;
    return s.ssl && SSL_get_app_data(s.ssl.get()) != nullptr;
}

bool OwnLoopStream::readable_now() const {
    const Shared& s = *shared_;
    if (s.stopped) return true;
    pollfd wanted{.fd = s.fd, .events = POLLIN, .revents = 0};
    return ::poll(&wanted, 1, 0) != 0;
}

namespace {

Error cancelled_connect() {
    return make_error(Errc::cancelled, "The connection attempt was stopped");
}

// Why the handshake failed: the certificate check's own text when that was it, else the TLS text.
std::string handshake_reason(SSL* ssl, int error, unsigned long code, int saved_errno) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    if (closed_under_tls(error, code, saved_errno)) return "the server closed the connection";
    if (error == SSL_ERROR_SYSCALL && code == 0) return std::strerror(saved_errno);
    return openssl_text(code);
}

// Marks the session of a server that asked for a certificate of the client (which is not sent).
int note_certificate_request(SSL* ssl, void*) {
    SSL_set_app_data(ssl, reinterpret_cast<void*>(1));
    return 1;
}

// The TLS handshake on the non-blocking socket, waiting on the caller's loop between steps.
asio::awaitable<Result<SslPtr>> shake_hands(tcp::socket& socket, const std::string& name) {
    const std::string prefix = std::string(kTlsHandshakeFailed) + name + " failed: ";
    auto context = make_client_tls_context(name);
    if (!context) co_return make_error(Errc::crypto, prefix + context.error().message);
    SslPtr ssl(SSL_new(context->get()));  // holds its own reference to the context
    if (!ssl || SSL_set_fd(ssl.get(), socket.native_handle()) != 1)
        co_return make_error(Errc::crypto, prefix + "the TLS session could not be set up");
    // Server name indication carries names only, never addresses.
    if (!is_address(name) && SSL_set_tlsext_host_name(ssl.get(), name.c_str()) != 1)
        co_return make_error(Errc::crypto, prefix + "the server name could not be set");
    // Whole reads: a record's header and body in one call, and whatever else has arrived.
    SSL_set_read_ahead(ssl.get(), 1);
    SSL_set_cert_cb(ssl.get(), &note_certificate_request, nullptr);
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) co_return make_error(Errc::crypto, prefix + ec.message());
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int r = SSL_connect(ssl.get());
        if (r == 1) break;
        const int error = SSL_get_error(ssl.get(), r);
        const int saved_errno = errno;
        const unsigned long code = ERR_peek_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const auto wait = error == SSL_ERROR_WANT_READ ? tcp::socket::wait_read : tcp::socket::wait_write;
            co_await socket.async_wait(wait, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted) co_return cancelled_connect();
            if (ec) co_return make_error(Errc::crypto, prefix + ec.message());
            continue;
        }
        co_return make_error(Errc::crypto, prefix + handshake_reason(ssl.get(), error, code, saved_errno));
    }
    co_return ssl;
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<OwnLoopStream>>> OwnLoopStream::connect(OwnLoopTarget target) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(target.host, std::to_string(target.port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return cancelled_connect();
    if (ec) co_return make_error(Errc::network, "Could not find " + target.host + ": " + ec.message());
    tcp::socket socket(executor);
    co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return cancelled_connect();
    if (ec) {
        const Errc kind = ec == asio::error::connection_refused ? Errc::refused : Errc::network;
        co_return make_error(kind, "Could not connect to " + target.host + ":" + std::to_string(target.port) +
                                       ": " + ec.message());
    }
    socket.set_option(tcp::no_delay(true), ec);

    SslPtr ssl;
    if (target.tls) {
        Result<SslPtr> shaken = co_await shake_hands(socket, target.tls_name);
        if (!shaken) co_return std::move(shaken).error();
        ssl = std::move(*shaken);
    }
    // The socket leaves the caller's reactor and blocks from now on.
    const int fd = socket.release(ec);
    if (ec) co_return make_error(Errc::network, "Could not connect to " + target.host + ": " + ec.message());
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int saved_errno = errno;
        ssl.reset();
        ::close(fd);
        co_return make_error(Errc::network,
                             "Could not connect to " + target.host + ": " + std::strerror(saved_errno));
    }
    auto shared = std::make_shared<Shared>(fd, std::move(ssl));
    co_return std::make_shared<OwnLoopStream>(Key{}, std::move(shared));
}

}  // namespace quorv::net
