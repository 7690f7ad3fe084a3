/*
 * Works out where a sync address points and which certificates its connections trust.
 * remote_endpoint is plain text work that cuts the address into scheme, authority and path and
 * rebuilds the pipeline URL. turso_tls_config joins the root certificates into one PEM text, using
 * OpenSSL only to prove that they can be read. The two share no state and may be called in either
 * order.
 */
#include "vault/sync/turso_tls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

namespace quorv::vault::sync {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string openssl_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no certificate could be read";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

// Counts the certificates of a PEM text; fails on the first one that cannot be read.
Result<std::size_t> count_certificates(std::string_view pem) {
    // The BIO reads the caller's bytes in place, so pem must stay alive until the loop is done.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio) return make_error(Errc::crypto, openssl_text());
    std::size_t n = 0;
    // Errors left on this thread by earlier OpenSSL calls would otherwise be taken for a broken
    // certificate below.
    ERR_clear_error();
    for (;;) {
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (cert == nullptr) break;
        X509_free(cert);
        ++n;
    }
    // The end of the text reads as "no start line"; anything else is a broken certificate.
    const unsigned long last = ERR_peek_last_error();
    // With two good certificates the third read ends on "no start line" and n is 2. If a third
    // block is damaged, another error is left and the whole text is refused.
    if (last != 0 && !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE))
        return make_error(Errc::crypto, openssl_text());
    ERR_clear_error();
    // Text without any certificate also ends on "no start line", so only the count tells it from a
    // good list.
    if (n == 0) return make_error(Errc::crypto, "no certificate could be read");
    return n;
}

}  // namespace

// Example: "u@db:81/x/?q" has no scheme, so https is used; the origin keeps "db:81", the host is
// "db", and the pipeline path becomes "/x/v2/pipeline".
Result<RemoteEndpoint> remote_endpoint(std::string_view sync_url) {
    RemoteEndpoint out;
    std::string_view rest = sync_url;
    std::string scheme = "https";
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
        const std::string given = lower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
        if (given == "http") {
            scheme = "http";
            out.plain = true;
        }
    }
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    // Searching from the right drops all user info even when it contains an "@" itself.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        // The colons inside an IPv6 literal are not port separators: "[::1]:81" gives "[::1]" here
        // and "::1" as the name.
        const auto close = host.find(']');
        host = host.substr(0, close == std::string_view::npos ? host.size() : close + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    // The server name: the host without any leading or trailing brackets (an IPv6 literal's).
    std::string_view name = host;
    while (!name.empty() && (name.front() == '[' || name.front() == ']')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ']' || name.back() == '[')) name.remove_suffix(1);
    if (name.empty()) return make_error(Errc::invalid_argument, "URL has no host");
    // Only the path up to a query or fragment is kept; the pipeline lives below it.
    if (const auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    out.host = std::string(name);
    out.origin = scheme + "://" + std::string(authority);
    out.pipeline = out.origin + std::string(path) + "/v2/pipeline";
    return out;
}

Result<std::shared_ptr<const TursoTlsConfig>> turso_tls_config(std::string_view extra_roots_pem) {
    auto config = std::make_shared<TursoTlsConfig>();
    const std::string_view compiled = compiled_roots_pem();
    QUORV_TRY(std::size_t built_in, count_certificates(compiled));
    (void)built_in;
    config->roots_pem.reserve(compiled.size() + extra_roots_pem.size() + 1);
    config->roots_pem.append(compiled);
    if (!extra_roots_pem.empty()) {
        QUORV_TRY(std::size_t extra, count_certificates(extra_roots_pem));
        (void)extra;
        // Keeps the last END line and the next BEGIN line apart. back() is valid because the
        // compiled text was just shown to hold a certificate.
        if (config->roots_pem.back() != '\n') config->roots_pem.push_back('\n');
        config->roots_pem.append(extra_roots_pem);
    }
    // Pipes give curl a pointer into roots_pem without copying it, so the text must not change
    // from here on.
    return std::shared_ptr<const TursoTlsConfig>(std::move(config));
}

}  // namespace quorv::vault::sync
