/*
 * Computes SHA-256, SHA-512 and HMAC-SHA256 through OpenSSL and returns them as fixed-size arrays.
 * The plain hashes share one template that feeds a list of parts to a digest context, using
 * algorithm objects fetched once per process. There is no error result: a failure inside OpenSSL
 * goes to detail::fatal, so callers never receive a partial digest.
 */
#include "crypto/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

#include "crypto/sodium_init.hpp"

namespace quorv::crypto {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// N must match the digest size of `md`; the `len == N` test catches a mismatch, but only after
// OpenSSL has written its output. Once `ok` is false the remaining calls are skipped, so a context
// that could not be allocated is never used.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md,
                                   std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
    for (auto part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == N;
    if (!ok) detail::fatal("the message digest could not be computed");
    return out;
}

// The digests fetched from the default provider once, instead of on every initialisation.
const EVP_MD* fetched(const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) detail::fatal("the message digest is not available");
    return md;  // kept for the life of the process
}

// A function-local static is initialised once even when several threads arrive together, so the
// fetch is not repeated and needs no lock here.
const EVP_MD* sha256_md() {
    static const EVP_MD* md = fetched("SHA256");
    return md;
}

const EVP_MD* sha512_md() {
    static const EVP_MD* md = fetched("SHA512");
    return md;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    return digest<32>(sha256_md(), {data});
}

Sha512Digest sha512(std::span<const std::uint8_t> data) {
    return digest<64>(sha512_md(), {data});
}

Sha512Digest sha512(std::initializer_list<std::span<const std::uint8_t>> parts) {
    return digest<64>(sha512_md(), parts);
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Sha256Digest out{};
    unsigned int len = 0;
    static const std::uint8_t kEmpty = 0;
    // An empty span may have a null data pointer, and OpenSSL's HMAC functions can take a null key
    // to mean "keep the earlier key". A real address with length 0 states an empty key plainly.
    const std::uint8_t* k = key.empty() ? &kEmpty : key.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) ||
        len != out.size()) {
        detail::fatal("HMAC-SHA256 could not be computed");
    }
    return out;
}

}  // namespace quorv::crypto
