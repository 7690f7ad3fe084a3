/*
 * Checks a server certificate with OpenSSL and prepares it for display: PEM becomes DER, a DER
 * chain is verified against the trust store and the host, and a DER certificate becomes a
 * fingerprint. The functions share no state; each parses its input anew and holds the OpenSSL
 * objects in owning pointers. The chain check reports its result as text, where an empty string
 * means success.
 */
#include "rdp/certificate.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

#include <memory>

namespace quorv::rdp {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// Frees the certificates along with the stack, so a certificate pushed onto it must be released by
// its former owner.
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse_der(const std::vector<std::uint8_t>& der) {
    // d2i_X509 moves the pointer it is given past the bytes it read, hence the local copy. Bytes
    // that don't parse give a null result.
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string base64_unpadded(const unsigned char* data, std::size_t size) {
    // Room for the padded text and the NUL that EVP_EncodeBlock appends. A 32-byte digest needs 4
    // * 11 + 1 = 45 bytes; the call returns 44, and dropping one '=' leaves 43 characters.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> certificate_der_from_pem(std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return make_error(Errc::crypto, "could not read the server certificate");
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return make_error(Errc::crypto, "could not read the server certificate");
    // Starting from null makes i2d_X509 allocate the buffer itself, which is why it goes back
    // through OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert.get(), &out);
    if (n <= 0) return make_error(Errc::crypto, "could not read the server certificate");
    std::vector<std::uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

std::string strict_certificate_problem(const std::vector<std::vector<std::uint8_t>>& chain,
                                       std::string_view host) {
    if (chain.empty()) return "no certificate";
    X509Ptr leaf = parse_der(chain.front());
    if (!leaf) return "the certificate cannot be read";
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    // An intermediate that can't be parsed is skipped; if the chain needed it, verification below
    // fails for want of an issuer. These certificates only help to build the path and are not
    // trusted themselves.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (X509Ptr c = parse_der(chain[i])) sk_X509_push(untrusted.get(), c.release());
    }
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    // The default paths follow SSL_CERT_FILE and SSL_CERT_DIR when they are set.
    X509_STORE_set_default_paths(store.get());
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return "the certificate cannot be checked";
    // Borrowed from the context, which frees it.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    boost::system::error_code ec;
    const std::string name(host);
    // Parsed only to learn which kind of host this is: an address is compared with the
    // certificate's IP entries, anything else with its DNS names.
    boost::asio::ip::make_address(name, ec);
    if (!ec) {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    } else {
        // A wildcard must fill its whole label: "*" matches, "w*" does not.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
    }
    if (X509_verify_cert(ctx.get()) == 1) return {};
    return X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
}

std::string certificate_fingerprint(const std::vector<std::uint8_t>& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der.data(), der.size(), digest, &size, EVP_sha256(), nullptr);
    return "SHA256:" + base64_unpadded(digest, size);
}

}  // namespace quorv::rdp
