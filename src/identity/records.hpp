// The records of the identity and unlock files: the identity file "vault_identity.json"
// (`StoredIdentity` with its `StoredVaultRef` list, shared with the vault store) and the device
// unlock file "vault_unlock.json" (`Unlockers` with its `Seal` list), plus the front end's
// summary of one unlock method.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"
#include "vault/vault_records.hpp"

namespace quorv::identity {

using vault::StoredVaultRef;

struct StoredIdentity {
    std::string user_uuid;
    std::string salt;           // base64 of 32 bytes
    std::string encrypted_key;  // base64 of the sealed secret key; empty when none was stored
    std::string nonce;          // base64 of 24 bytes; empty together with encrypted_key
    std::string public_key;     // base64 of 32 bytes
    std::optional<std::string> personal_sync_url;
    std::optional<std::string> personal_sync_token;
    std::map<std::string, std::string> internal_vault_ids;
    std::vector<StoredVaultRef> user_vaults;
    bool operator==(const StoredIdentity&) const = default;
};
BOOST_DESCRIBE_STRUCT(StoredIdentity, (),
                      (user_uuid, salt, encrypted_key, nonce, public_key, personal_sync_url,
                       personal_sync_token, internal_vault_ids, user_vaults))

struct Seal {
    std::string id;
    std::string kind;  // "windows_hello", "fido2"; "touch_id", "android_biometric" from other platforms
    std::string label;
    std::int64_t created = 0;
    std::string challenge;      // Windows Hello: base64 of the signed challenge
    std::string credential_id;  // security key: base64 of the credential id
    std::string nonce;
    std::string ciphertext;
    bool operator==(const Seal&) const = default;
};
BOOST_DESCRIBE_STRUCT(Seal, (), (id, kind, label, created, challenge, credential_id, nonce, ciphertext))

struct Unlockers {
    std::string user_uuid;
    bool proven = false;
    std::string fido_salt;  // base64 of the 32-byte hmac-secret salt of every security-key seal
    std::vector<Seal> seals;
    bool operator==(const Unlockers&) const = default;
};
BOOST_DESCRIBE_STRUCT(Unlockers, (), (user_uuid, proven, fido_salt, seals))

struct UnlockMethod {
    std::string id;
    std::string kind;
    std::string label;
    std::int64_t created = 0;
    bool operator==(const UnlockMethod&) const = default;
};
BOOST_DESCRIBE_STRUCT(UnlockMethod, (), (id, kind, label, created))

inline constexpr const char* kSealWindowsHello = "windows_hello";
inline constexpr const char* kSealFido2 = "fido2";
inline constexpr const char* kSealTouchId = "touch_id";
inline constexpr const char* kSealAndroid = "android_biometric";

}  // namespace quorv::identity

template <>
struct quorv::records::record_traits<quorv::identity::StoredIdentity> {
    static constexpr std::string_view name = "StoredIdentity";
    static constexpr std::string_view defaults[] = {"internal_vault_ids", "user_vaults"};
};
template <>
struct quorv::records::record_traits<quorv::identity::Seal> {
    static constexpr std::string_view name = "Seal";
    static constexpr std::string_view defaults[] = {"created", "challenge", "credential_id"};
};
template <>
struct quorv::records::record_traits<quorv::identity::Unlockers> {
    static constexpr std::string_view name = "Unlockers";
    static constexpr std::string_view defaults[] = {"proven", "seals"};
};
template <>
struct quorv::records::record_traits<quorv::identity::UnlockMethod> {
    static constexpr std::string_view name = "UnlockMethod";
};
