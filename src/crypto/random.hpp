// The cryptographically secure random generator (seeded from the operating system) and the
// values drawn from it: keys, nonces, salts and version-4 UUIDs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

void fill_random(std::span<std::uint8_t> out);
// `n` random bytes for values that are not secret (nonces, salts, ids).
std::vector<std::uint8_t> random_bytes(std::size_t n);
// A fresh 32-byte key in a locked, wipe-on-release buffer.
SecretBytes random_key32();
// A fresh 24-byte nonce for XChaCha20-Poly1305.
std::array<std::uint8_t, 24> random_nonce();
// A random version-4 UUID as 36 lower-case characters with hyphens
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b).
std::string random_uuid_v4();

}  // namespace quorv::crypto
