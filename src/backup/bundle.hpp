// The records of a full backup: the plaintext document sealed inside a backup file (the identity
// with its secret key, every exported vault row for row, the cloud-sync addresses, the settings)
// and the preview answered before an import. Rows stay encrypted exactly as the vault databases
// hold them; wrapped keys and vault types travel as the exact text of their columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "vault/settings.hpp"

namespace quorv::backup {

struct ExportedIdentity {
    std::string user_uuid;
    std::string salt;
    std::string encrypted_key;
    std::string nonce;
    std::string public_key;
    std::optional<std::string> secret_key;  // base64 of the 32-byte identity secret key
    bool operator==(const ExportedIdentity&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedIdentity, (), (user_uuid, salt, encrypted_key, nonce, public_key, secret_key))

struct ExportedVaultHeader {
    std::string id;
    std::string name;
    std::string salt;  // base64
    std::string user_uuid;
    std::int64_t created_at = 0;
    std::string vault_type;          // JSON text of the VaultType
    std::string wrapped_master_dek;  // column text; empty when the database has no header row
    bool operator==(const ExportedVaultHeader&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedVaultHeader, (),
                      (id, name, salt, user_uuid, created_at, vault_type, wrapped_master_dek))

struct ExportedSecret {
    std::string id;
    std::string name;
    std::string category;
    std::string nonce;       // base64
    std::string ciphertext;  // base64
    std::string wrapped_dek_json;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const ExportedSecret&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedSecret, (),
                      (id, name, category, nonce, ciphertext, wrapped_dek_json, created_at, updated_at))

struct ExportedMember {
    std::string user_uuid;
    std::string public_key;  // base64
    std::string wrapped_master_dek_json;
    std::string role;
    std::int64_t added_at = 0;
    std::optional<std::string> inviter_public_key;  // none for a NULL column
    bool operator==(const ExportedMember&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedMember, (),
                      (user_uuid, public_key, wrapped_master_dek_json, role, added_at, inviter_public_key))

struct ExportedVault {
    std::string vault_id;
    std::string name;
    std::string vault_type;  // JSON text of the VaultType
    bool is_internal = false;
    ExportedVaultHeader header;
    std::vector<ExportedSecret> secrets;
    std::vector<ExportedMember> members;
    bool operator==(const ExportedVault&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedVault, (), (vault_id, name, vault_type, is_internal, header, secrets, members))

struct ExportedUserVault {
    std::string id;
    std::string name;
    std::string vault_type;  // "private" or "shared"
    std::optional<std::string> sync_url;
    std::optional<std::string> sync_token;
    bool operator==(const ExportedUserVault&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedUserVault, (), (id, name, vault_type, sync_url, sync_token))

struct ExportedSyncConfig {
    std::optional<std::string> personal_sync_url;
    std::optional<std::string> personal_sync_token;
    std::vector<ExportedUserVault> user_vaults;
    bool operator==(const ExportedSyncConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportedSyncConfig, (), (personal_sync_url, personal_sync_token, user_vaults))

struct ExportBundle {
    std::uint16_t version = 1;
    std::int64_t exported_at = 0;
    ExportedIdentity identity;
    std::vector<ExportedVault> vaults;
    std::optional<ExportedSyncConfig> sync_config;
    std::optional<vault::AppSettings> app_settings;
    bool operator==(const ExportBundle&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExportBundle, (), (version, exported_at, identity, vaults, sync_config, app_settings))

// What a backup file holds, for the front end before an import.
struct BackupPreview {
    std::uint16_t version = 0;
    std::int64_t exportedAt = 0;
    std::string userUuid;
    std::uint64_t vaultCount = 0;
    std::uint64_t secretCount = 0;
    bool hasSyncConfig = false;
    // The vaults a user sees (the internal ones apart) and the items they hold: what the page shows.
    std::uint64_t userVaultCount = 0;
    std::uint64_t userSecretCount = 0;
    bool operator==(const BackupPreview&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackupPreview, (),
                      (version, exportedAt, userUuid, vaultCount, secretCount, hasSyncConfig, userVaultCount,
                       userSecretCount))

// True for a vault name of at least two bytes beginning with "__".
bool is_internal_name(std::string_view name);

// Compact JSON, every member written in order (absent values as null).
std::string bundle_json(const ExportBundle& bundle);
// The strict reader: unknown keys dropped, duplicate and missing fields refused, only white space
// after the document. The error is the reader's sentence with its position.
Result<ExportBundle> parse_bundle(std::string_view text);

// The preview of an opened bundle.
BackupPreview preview_of(const ExportBundle& bundle);

}  // namespace quorv::backup

template <>
struct quorv::records::record_traits<quorv::backup::ExportBundle> {
    static constexpr std::string_view name = "ExportBundle";
    // The only values an array form may leave out at its end.
    static constexpr std::string_view defaults[] = {"sync_config", "app_settings"};
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedIdentity> {
    static constexpr std::string_view name = "ExportedIdentity";
    static constexpr std::string_view defaults[] = {"secret_key"};
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedVault> {
    static constexpr std::string_view name = "ExportedVault";
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedVaultHeader> {
    static constexpr std::string_view name = "ExportedVaultHeader";
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedSecret> {
    static constexpr std::string_view name = "ExportedSecret";
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedMember> {
    static constexpr std::string_view name = "ExportedMember";
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedUserVault> {
    static constexpr std::string_view name = "ExportedUserVault";
};
template <>
struct quorv::records::record_traits<quorv::backup::ExportedSyncConfig> {
    static constexpr std::string_view name = "ExportedSyncConfig";
};
template <>
struct quorv::records::record_traits<quorv::backup::BackupPreview> {
    static constexpr std::string_view name = "BackupPreview";
};
