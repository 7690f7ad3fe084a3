// HKDF-SHA256: extract-and-expand key derivation into wipe-on-release buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

// Extract with `salt` (empty: the default of HashLen zero bytes), then expand with `info` to
// `length` bytes (1 to 8160). The error detail is "HKDF-SHA256 failed".
Result<SecretBytes> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                std::span<const std::uint8_t> info, std::size_t length);
Result<SecretBytes> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                std::string_view info, std::size_t length);

// The two halves on their own: the 32-byte pseudorandom key, and its expansion.
Result<SecretBytes> hkdf_sha256_extract(std::span<const std::uint8_t> ikm,
                                        std::span<const std::uint8_t> salt);
Result<SecretBytes> hkdf_sha256_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                                       std::size_t length);

}  // namespace quorv::crypto
