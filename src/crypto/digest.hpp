// Hash functions of the system: SHA-256, SHA-512 and HMAC-SHA256.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace quorv::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha512Digest sha512(std::span<const std::uint8_t> data);
// SHA-512 over the concatenation of `parts`, without joining them in memory first.
Sha512Digest sha512(std::initializer_list<std::span<const std::uint8_t>> parts);
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

}  // namespace quorv::crypto
