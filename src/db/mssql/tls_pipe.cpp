/*
 * Runs an OpenSSL client session between two memory buffers, one for bytes from the server and one
 * for bytes to it. Incoming bytes go in through feed() and are used by handshake() or read();
 * whatever handshake() and write() produce waits until take_output() collects it. The handshake
 * must be complete before application data is exchanged. Failures become network errors that carry
 * OpenSSL's own reason when it has one.
 */
#include "db/mssql/tls_pipe.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <string>

namespace quorv::db::mssql {

namespace {

// Reports the oldest entry of the thread's OpenSSL error queue and drops the rest. Entries left
// behind could make a later SSL_get_error() misjudge an unrelated call.
Error tls_error(std::string_view what) {
    std::string text(what);
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        std::array<char, 256> buf{};
        ERR_error_string_n(code, buf.data(), buf.size());
        text += ": ";
        text += buf.data();
    }
    ERR_clear_error();
    return make_error(Errc::network, std::move(text));
}

}  // namespace

Result<std::unique_ptr<TlsPipe>> TlsPipe::client() {
    // From here the pipe owns what is created, so an early return frees it through the destructor.
    auto pipe = std::make_unique<TlsPipe>(Key{});
    pipe->ctx_ = SSL_CTX_new(TLS_client_method());
    if (pipe->ctx_ == nullptr) return tls_error("TLS could not be set up");
    SSL_CTX_set_verify(pipe->ctx_, SSL_VERIFY_NONE, nullptr);  // any certificate (see the header)
    SSL_CTX_set_min_proto_version(pipe->ctx_, TLS1_VERSION);
    // Older servers offer only TLS 1.0 and 1.1 and legacy renegotiation.
    SSL_CTX_set_security_level(pipe->ctx_, 0);
    SSL_CTX_set_options(pipe->ctx_, SSL_OP_LEGACY_SERVER_CONNECT);
    pipe->ssl_ = SSL_new(pipe->ctx_);
    if (pipe->ssl_ == nullptr) return tls_error("TLS could not be set up");
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (in == nullptr || out == nullptr) {
        // Until SSL_set_bio() the buffers have no owner and must be freed by hand. BIO_free()
        // accepts null, so it does not matter which of the two failed.
        BIO_free(in);
        BIO_free(out);
        return tls_error("TLS could not be set up");
    }
    SSL_set_bio(pipe->ssl_, in, out);  // the session owns both
    // SSL_do_handshake() needs to know its side before the first call.
    SSL_set_connect_state(pipe->ssl_);
    return pipe;
}

TlsPipe::~TlsPipe() {
    // Either pointer may still be null after a failed client(); both free functions accept that.
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
}

Result<bool> TlsPipe::handshake() {
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1) return true;
    const int err = SSL_get_error(ssl_, rc);
    // With memory buffers this is the normal pause: the input has run dry and the next flight from
    // the server is needed.
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return false;
    return tls_error("The TLS handshake with the server failed");
}

void TlsPipe::feed(std::span<const std::byte> bytes) {
    if (!bytes.empty()) BIO_write(SSL_get_rbio(ssl_), bytes.data(), static_cast<int>(bytes.size()));
}

Bytes TlsPipe::take_output() {
    BIO* out = SSL_get_wbio(ssl_);
    // The vector is sized to all that is pending, so one read empties the buffer; with nothing
    // pending the result is empty.
    Bytes bytes(static_cast<std::size_t>(BIO_ctrl_pending(out)));
    if (!bytes.empty()) {
        const int n = BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return bytes;
}

Status TlsPipe::write(std::span<const std::byte> plain) {
    std::size_t at = 0;
    // Advances by what OpenSSL accepted until all of it is encrypted. Empty input makes no call
    // and succeeds.
    while (at < plain.size()) {
        std::size_t written = 0;
        if (SSL_write_ex(ssl_, plain.data() + at, plain.size() - at, &written) != 1)
            return tls_error("The TLS connection to the server failed");
        at += written;
    }
    return ok_status();
}

Result<Bytes> TlsPipe::read() {
    Bytes out;
    std::array<std::byte, 16384> buf{};
    // Reads until OpenSSL wants more input, since one feed may hold several records. An incomplete
    // record stays buffered for a later call.
    while (true) {
        std::size_t n = 0;
        if (SSL_read_ex(ssl_, buf.data(), buf.size(), &n) == 1) {
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        const int err = SSL_get_error(ssl_, 0);
        if (err == SSL_ERROR_WANT_READ) break;
        // The server has ended its TLS stream in an orderly way; the text decrypted before that is
        // still returned.
        if (err == SSL_ERROR_ZERO_RETURN) break;
        return tls_error("The TLS connection to the server failed");
    }
    return out;
}

}  // namespace quorv::db::mssql
