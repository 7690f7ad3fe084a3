// XChaCha20-Poly1305 (IETF construction): 32-byte key, 24-byte nonce, 16-byte tag appended to
// the ciphertext, optional associated data. Every refusal carries the same fixed detail, which
// tells nothing about the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;

// The one detail text of every seal or open failure.
inline constexpr std::string_view kCipherFailure = "the cipher refused the data";

using KeyView = std::span<const std::uint8_t, kKeySize>;
using NonceView = std::span<const std::uint8_t, kNonceSize>;

// Ciphertext followed by the tag (plaintext length + 16). Fails only for a plaintext beyond
// the cipher's length limit.
Result<std::vector<std::uint8_t>> aead_seal(KeyView key, NonceView nonce,
                                            std::span<const std::uint8_t> plaintext,
                                            std::span<const std::uint8_t> associated_data = {});

// Opens ciphertext-with-tag into a wipe-on-release buffer. A wrong key, nonce or associated
// data, an altered byte or an input shorter than the tag all fail with kCipherFailure.
Result<SecretBytes> aead_open(KeyView key, NonceView nonce, std::span<const std::uint8_t> sealed,
                              std::span<const std::uint8_t> associated_data = {});

}  // namespace quorv::crypto
