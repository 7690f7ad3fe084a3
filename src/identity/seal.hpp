// The encryption of a device unlock seal, the same for every kind: the vault key under a 32-byte
// seal key with XChaCha20-Poly1305, a fresh nonce, and associated data binding the seal to its
// kind and to the identity ("quorv-unlock-v1:<kind>:<user id>"). Errors are plain sentences.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "identity/records.hpp"

namespace quorv::identity {

inline constexpr std::string_view kSealLabel = "quorv-unlock-v1";  // 15 bytes

// `created` is seconds since 1970 (0 for an earlier clock). challenge and credential_id stay empty.
Result<Seal> make_seal(const Unlockers& record, std::span<const std::uint8_t, 32> seal_key,
                       std::string_view kind, std::string_view label, std::span<const std::uint8_t> vault_key,
                       std::int64_t created);
// "A seal is damaged", the decoder's sentence, or "The key did not open the vault key".
Result<crypto::SecretBytes> open_seal(const Unlockers& record, std::span<const std::uint8_t, 32> seal_key,
                                      const Seal& seal);

}  // namespace quorv::identity
