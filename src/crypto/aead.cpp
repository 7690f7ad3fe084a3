/*
 * Seals and opens byte buffers with libsodium's XChaCha20-Poly1305, behind fixed-size key and
 * nonce views. Sealing puts ciphertext and tag in one buffer, which is the layout opening expects.
 * The nonce is not part of that buffer, so the caller must keep it for opening and must never
 * reuse it under the same key. Both directions first run ensure_sodium and report failure through
 * cipher_error.
 */
#include "crypto/aead.hpp"

#include <sodium.h>

#include <string>

#include "crypto/sodium_init.hpp"

namespace quorv::crypto {

// The views fix their lengths with our own constants while libsodium reads by its own, so a
// mismatch must stop the build rather than read out of bounds.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeySize);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagSize);

namespace {
Error cipher_error() {
    return make_error(Errc::crypto, std::string(kCipherFailure));
}
}  // namespace

Result<std::vector<std::uint8_t>> aead_seal(KeyView key, NonceView nonce,
                                            std::span<const std::uint8_t> plaintext,
                                            std::span<const std::uint8_t> associated_data) {
    detail::ensure_sodium();
    // Checked before the tag size is added below, so that sum cannot wrap; libsodium itself would
    // abort the process on such a length.
    if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) return cipher_error();
    std::vector<std::uint8_t> out(plaintext.size() + kTagSize);
    unsigned long long out_len = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
        out.data(), &out_len, plaintext.data(), plaintext.size(), associated_data.data(),
        associated_data.size(), nullptr, nonce.data(), key.data());
    if (rc != 0 || out_len != out.size()) return cipher_error();
    return out;
}

Result<SecretBytes> aead_open(KeyView key, NonceView nonce, std::span<const std::uint8_t> sealed,
                              std::span<const std::uint8_t> associated_data) {
    detail::ensure_sodium();
    // A shorter input would make the subtraction below wrap to a huge size. Exactly 16 bytes is
    // valid and opens to an empty plaintext; 26 bytes open to 10.
    if (sealed.size() < kTagSize) return cipher_error();
    SecretBytes out(sealed.size() - kTagSize);
    unsigned long long out_len = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &out_len, nullptr, sealed.data(),
                                                        sealed.size(), associated_data.data(),
                                                        associated_data.size(), nonce.data(), key.data());
    if (rc != 0 || out_len != out.size()) return cipher_error();  // `out` is wiped on release
    return out;
}

}  // namespace quorv::crypto
