// The process-wide TLS settings every TLS client uses (cipher suites, key-exchange groups,
// minimum version, system trust roots, peer verification) and the ways to apply them: an
// OpenSSL client context (Asio ssl streams take it) and a curl easy handle.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::net {

struct TlsSettings {
    std::string tls13_suites;   // OpenSSL TLS 1.3 suite list, in order of preference
    std::string tls12_ciphers;  // OpenSSL TLS 1.2 cipher list, in order of preference
    std::string groups;         // key-exchange groups, in order of preference
    int min_version;            // TLS1_2_VERSION
};

// The standard settings: TLS_AES_256_GCM_SHA384, TLS_AES_128_GCM_SHA256,
// TLS_CHACHA20_POLY1305_SHA256; ECDHE-ECDSA then ECDHE-RSA with AES-256-GCM, AES-128-GCM and
// ChaCha20-Poly1305; groups X25519, P-256, P-384; TLS 1.2 at least.
const TlsSettings& standard_tls_settings();

// Installs the process-wide settings. Only the first installation counts: a later one keeps
// the installed settings and returns false.
bool install_tls_defaults(const TlsSettings& settings = standard_tls_settings());

// The installed settings, or the standard ones when none were installed.
const TlsSettings& tls_defaults();

struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const noexcept;
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;

// A client context with the process-wide settings, the system's trust roots and peer
// verification on, host names included: a connection that names no expected host
// (SSL_set1_host, X509_VERIFY_PARAM_set1_ip_asc or asio::ssl::host_name_verification) is
// refused rather than accepted for any name the certificate carries.
Result<SslCtxPtr> make_client_tls_context();
// The same, with `host` (a name or an IP address) as the expected peer of every connection.
Result<SslCtxPtr> make_client_tls_context(std::string_view host);

// Applies the process-wide settings to a curl easy handle (ciphers, TLS 1.3 suites, groups,
// minimum version).
Status apply_tls_defaults(CURL* easy);

}  // namespace quorv::net
