// X25519 key agreement (RFC 7748): key pairs, public keys from secret keys, shared secrets.
// Secret keys are kept exactly as drawn; the function clamps them when it uses them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

using X25519PublicKey = std::array<std::uint8_t, 32>;

struct X25519KeyPair {
    SecretBytes secret_key;  // 32 bytes, locked
    X25519PublicKey public_key;
};

X25519KeyPair x25519_generate();
X25519PublicKey x25519_public_key(std::span<const std::uint8_t, 32> secret_key);
// The 32-byte shared secret. A peer key that yields the all-zero secret (a small-order point)
// fails with "The peer's public key is not a usable X25519 key".
Result<SecretBytes> x25519_shared_secret(std::span<const std::uint8_t, 32> secret_key,
                                         std::span<const std::uint8_t, 32> peer_public_key);

}  // namespace quorv::crypto
