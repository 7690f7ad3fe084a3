/*
 * Keeps one set of TLS settings for the process and turns it into OpenSSL client contexts or curl
 * options. Both paths read the settings at the moment they are called, so an installation affects
 * only contexts and handles configured after it. Contexts also get a verify callback that rejects
 * a peer when no expected name or address was set.
 */
#include "net/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace quorv::net {

namespace {

// Takes the oldest queued error, then empties this thread's queue so that a later failure does not
// report a stale reason.
std::string openssl_error_text() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

struct InstalledSettings {
    std::mutex mutex;
    std::optional<TlsSettings> settings;
    std::atomic<const TlsSettings*> current{nullptr};
};

// Built on first use, so it also works during static initialisation.
InstalledSettings& installed() {
    static InstalledSettings slot;
    return slot;
}

// Refuses the peer's certificate when the connection named no host or address to check it
// against; everything else is OpenSSL's own verdict.
int require_named_peer(int preverified, X509_STORE_CTX* store) {
    // OpenSSL calls this for the certificates of the chain; depth 0 is the server's own. An
    // earlier failure passes through with its error intact.
    if (!preverified || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
    if (X509_VERIFY_PARAM_get0_host(param, 0) != nullptr) return 1;
    // The call returns an allocated copy, which has to be freed here.
    if (char* ip = X509_VERIFY_PARAM_get1_ip_asc(param)) {
        OPENSSL_free(ip);
        return 1;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
}

bool is_ip_address(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

const TlsSettings& standard_tls_settings() {
    static const TlsSettings settings{
        "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256",
        "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
        "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305",
        "X25519:P-256:P-384",
        TLS1_2_VERSION,
    };
    return settings;
}

bool install_tls_defaults(const TlsSettings& settings) {
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    if (slot.settings) return false;
    slot.settings = settings;
    // Published only once the settings are complete. They are never replaced afterwards, so
    // readers can use the pointer without the lock.
    slot.current.store(&*slot.settings, std::memory_order_release);
    return true;
}

const TlsSettings& tls_defaults() {
    const TlsSettings* current = installed().current.load(std::memory_order_acquire);
    return current ? *current : standard_tls_settings();
}

// Drops one reference; connections made from the context hold their own.
void SslCtxDeleter::operator()(SSL_CTX* ctx) const noexcept {
    SSL_CTX_free(ctx);
}

Result<SslCtxPtr> make_client_tls_context() {
    const auto& s = tls_defaults();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return make_error("Cannot set up TLS: " + openssl_error_text());
    if (SSL_CTX_set_min_proto_version(ctx.get(), s.min_version) != 1 ||
        SSL_CTX_set_ciphersuites(ctx.get(), s.tls13_suites.c_str()) != 1 ||
        SSL_CTX_set_cipher_list(ctx.get(), s.tls12_ciphers.c_str()) != 1 ||
        SSL_CTX_set1_groups_list(ctx.get(), s.groups.c_str()) != 1)
        return make_error("Cannot apply the TLS settings: " + openssl_error_text());
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
        return make_error("Cannot load the system's trusted certificates: " + openssl_error_text());
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, require_named_peer);
    return ctx;
}

Result<SslCtxPtr> make_client_tls_context(std::string_view host) {
    QUORV_TRY(auto ctx, make_client_tls_context());
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx.get());
    const std::string name(host);
    const bool set = is_ip_address(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                                         : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
    // OpenSSL accepts an empty host name and merely clears the expected names, so emptiness needs
    // its own test.
    if (name.empty() || !set) return make_error("\"" + name + "\" is not a host name or address.");
    return ctx;
}

Status apply_tls_defaults(CURL* easy) {
    const auto& s = tls_defaults();
    // Any minimum other than TLS 1.3 becomes 1.2 or later.
    long version = s.min_version == TLS1_3_VERSION ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
    // The chain stops at the first refused option, leaving the earlier ones set on the handle.
    if (curl_easy_setopt(easy, CURLOPT_SSLVERSION, version) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_CIPHER_LIST, s.tls12_ciphers.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_TLS13_CIPHERS, s.tls13_suites.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_EC_CURVES, s.groups.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK)
        return make_error("Cannot apply the TLS settings to the HTTP client.");
    return ok_status();
}

}  // namespace quorv::net
