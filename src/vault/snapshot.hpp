// The local copy of a synced vault (its header row, the current user's member row and every
// record, still encrypted) and the sealed container it is written in: version byte 1, a 24-byte
// nonce, then the compact JSON text sealed with XChaCha20-Poly1305 under the vault's cache key,
// with the version byte and the vault id as associated data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "records/traits.hpp"
#include "vault/db.hpp"

namespace quorv::vault {

struct CachedHeader {
    std::string id;
    std::string name;
    Blob salt;
    std::string user_uuid;
    std::int64_t created_at = 0;
    std::string vault_type_json;
    std::string wrapped_master_dek;
    bool operator==(const CachedHeader&) const = default;
};
BOOST_DESCRIBE_STRUCT(CachedHeader, (),
                      (id, name, salt, user_uuid, created_at, vault_type_json, wrapped_master_dek))

struct CachedMember {
    std::string wrapped_master_dek;
    std::string inviter_public_key;
    bool operator==(const CachedMember&) const = default;
};
BOOST_DESCRIBE_STRUCT(CachedMember, (), (wrapped_master_dek, inviter_public_key))

struct CachedSecret {
    std::string id;
    std::string name;
    std::string category;
    Blob nonce;
    Blob ciphertext;
    std::string wrapped_dek;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const CachedSecret&) const = default;
};
BOOST_DESCRIBE_STRUCT(CachedSecret, (),
                      (id, name, category, nonce, ciphertext, wrapped_dek, created_at, updated_at))

struct Snapshot {
    CachedHeader header;
    std::optional<CachedMember> member;
    std::vector<CachedSecret> secrets;
    bool operator==(const Snapshot&) const = default;
};
BOOST_DESCRIBE_STRUCT(Snapshot, (), (header, member, secrets))

inline constexpr std::uint8_t kCacheFormatVersion = 1;

// "Serialization error: {}" or "Encryption error: {}".
Result<std::vector<std::uint8_t>> seal_snapshot(std::string_view vault_id,
                                                const crypto::SecretBytes& cache_key,
                                                const Snapshot& snapshot);
// Nothing when the bytes are too short, of another version, sealed for another vault or key,
// altered, or their text breaks a reading rule. The plaintext is wiped whatever the outcome.
std::optional<Snapshot> open_snapshot(std::string_view vault_id, const crypto::SecretBytes& cache_key,
                                      std::span<const std::uint8_t> bytes);

}  // namespace quorv::vault

template <>
struct quorv::records::record_traits<quorv::vault::CachedHeader> {
    static constexpr std::string_view name = "CachedHeader";
};
template <>
struct quorv::records::record_traits<quorv::vault::CachedMember> {
    static constexpr std::string_view name = "CachedMember";
};
template <>
struct quorv::records::record_traits<quorv::vault::CachedSecret> {
    static constexpr std::string_view name = "CachedSecret";
};
template <>
struct quorv::records::record_traits<quorv::vault::Snapshot> {
    static constexpr std::string_view name = "Snapshot";
};
