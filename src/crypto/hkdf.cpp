/*
 * Derives keys with HKDF-SHA256 through OpenSSL's EVP_KDF interface. The public functions differ
 * only in the mode and inputs they pass to one shared routine, which builds the parameter list,
 * derives into a locked buffer and reports every failure with the same error. Calling extract and
 * then expand with the same inputs gives the same result as the combined call.
 */
#include "crypto/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace quorv::crypto {

namespace {

// HKDF numbers its 32-byte output blocks with a single byte starting at 1, so 255 blocks, or 8160
// bytes, are the most it can produce.
constexpr std::size_t kMaxOutput = 255 * 32;

struct KdfFree {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

Error hkdf_error() {
    return make_error("HKDF-SHA256 failed");
}

// An empty span may have a null data pointer; a static byte stands in so that the parameter has a
// real address with length 0.
void* mutable_ptr(std::span<const std::uint8_t> s) {
    // OSSL_PARAM takes non-const pointers for octet strings it only reads.
    static const std::uint8_t kEmpty = 0;
    return const_cast<std::uint8_t*>(s.empty() ? &kEmpty : s.data());
}

Result<SecretBytes> run(int mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
                        std::span<const std::uint8_t> info, std::size_t length) {
    if (length == 0 || length > kMaxOutput) return hkdf_error();
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) return hkdf_error();
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return hkdf_error();

    char digest_name[] = "SHA256";
    // Room for mode, digest, key, salt, info and the end marker. A further parameter needs a
    // larger array. The entries hold pointers, not copies, so `mode`, digest_name and the caller's
    // spans must stay alive until the derive call.
    OSSL_PARAM params[6];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    // The length 0 tells OpenSSL to measure the string itself.
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutable_ptr(key), key.size());
    // An empty salt or info is left out of the list. HKDF defines both as optional, so the result
    // is the same as for an empty value.
    if (!salt.empty()) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutable_ptr(salt), salt.size());
    }
    if (!info.empty()) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutable_ptr(info), info.size());
    }
    params[n] = OSSL_PARAM_construct_end();

    SecretBytes out(length, MemoryLock::yes);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return hkdf_error();
    return out;
}

}  // namespace

Result<SecretBytes> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                std::span<const std::uint8_t> info, std::size_t length) {
    return run(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, ikm, salt, info, length);
}

// Passes the characters of `info` as raw bytes, without a terminating zero.
Result<SecretBytes> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                std::string_view info, std::size_t length) {
    return hkdf_sha256(ikm, salt, std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()),
                       length);
}

Result<SecretBytes> hkdf_sha256_extract(std::span<const std::uint8_t> ikm,
                                        std::span<const std::uint8_t> salt) {
    // Extract yields exactly one SHA-256 output, so the length has to be 32; OpenSSL refuses
    // another size in this mode.
    return run(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, 32);
}

// `prk` is meant to be the output of hkdf_sha256_extract or an equally strong key, since expanding
// adds no strength. Different `info` values give independent keys from one `prk`, while a longer
// `length` only extends the same bytes.
Result<SecretBytes> hkdf_sha256_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                                       std::size_t length) {
    return run(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, {}, info, length);
}

}  // namespace quorv::crypto
