/*
 * Gathers a backup from an unlocked vault manager and seals it. collect_backup_bundle reads the
 * identity file, adds the secret key held in memory, has read_open_vaults pass each vault to
 * export_vault, and finally asks for the settings. A failure in the identity or a vault ends the
 * export, while missing settings do not. export_full_backup then seals the bundle and wipes the
 * plain secret key and the password.
 */
#include "backup/export.hpp"

#include <chrono>
#include <string_view>

#include "core/wipe.hpp"
#include "crypto/encoding.hpp"
#include "identity/identity_file.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/connection.hpp"
#include "vault/errors.hpp"
#include "vault/open_vaults.hpp"

namespace quorv::backup {

namespace asio = boost::asio;

namespace {

constexpr const char* kTarget = "quorv_lib::vault::manager";
constexpr const char* kHeaderKeyQuery = "SELECT wrapped_master_dek FROM vault_header LIMIT 1";
constexpr const char* kSecretsQuery =
    "SELECT id, name, category, nonce, ciphertext, wrapped_dek, created_at, updated_at FROM secrets";
constexpr const char* kMembersQuery =
    "SELECT user_uuid, public_key, wrapped_master_dek, role, added_at, inviter_public_key FROM vault_members";

// Static, so the clock and policy are set up once, on first use, and the reference stays valid
// while a vault read is suspended.
const vault::AccessContext& access_context() {
    static const vault::AccessContext context{&runtime::system_clock(), vault::ConnectionPolicy{}};
    return context;
}

// The indexes follow the column order of kSecretsQuery; change the two together. Blobs become
// base64 because JSON cannot carry raw bytes, and the first column that cannot be read fails the
// whole row.
Result<ExportedSecret> secret_of(const vault::DbRow& row) {
    ExportedSecret s;
    QUORV_TRY(s.id, row.text(0));
    QUORV_TRY(s.name, row.text(1));
    QUORV_TRY(s.category, row.text(2));
    QUORV_TRY(std::span<const std::uint8_t> nonce, row.blob_view(3));
    s.nonce = crypto::base64_encode(nonce);
    QUORV_TRY(std::span<const std::uint8_t> ciphertext, row.blob_view(4));
    s.ciphertext = crypto::base64_encode(ciphertext);
    QUORV_TRY(s.wrapped_dek_json, row.text(5));
    QUORV_TRY(s.created_at, row.int64(6));
    QUORV_TRY(s.updated_at, row.int64(7));
    return s;
}

// The indexes follow the column order of kMembersQuery. Unlike the inviter's key, the first five
// columns must be readable or the member is refused.
Result<ExportedMember> member_of(const vault::DbRow& row) {
    ExportedMember m;
    QUORV_TRY(m.user_uuid, row.text(0));
    QUORV_TRY(std::span<const std::uint8_t> key, row.blob_view(1));
    m.public_key = crypto::base64_encode(key);
    QUORV_TRY(m.wrapped_master_dek_json, row.text(2));
    QUORV_TRY(m.role, row.text(3));
    QUORV_TRY(m.added_at, row.int64(4));
    // A NULL column, or one that is not text, exports as absent.
    if (Result<std::string> inviter = row.text(5)) m.inviter_public_key = std::move(inviter).value();
    return m;
}

// Combines two sources: the header fields come from the open vault in memory, while the wrapped
// key, the secrets and the members are read from its database in three separate queries. The first
// error discards the partly filled vault, so no incomplete one reaches the bundle.
asio::awaitable<Result<ExportedVault>> export_vault(const std::string& vault_id, vault::OpenVault& open) {
    ExportedVault out;
    out.vault_id = vault_id;
    out.name = open.header.name;
    out.is_internal = is_internal_name(open.header.name);
    out.vault_type = vault::vault_type_json(open.header.vault_type);

    const vault::AccessContext& ctx = access_context();
    QUORV_CO_TRY(vault::DbRows header_rows, co_await vault::vault_conn_read(open, ctx, kHeaderKeyQuery));
    out.header.id = open.header.id;
    out.header.name = open.header.name;
    out.header.salt = crypto::base64_encode(open.header.salt);
    out.header.user_uuid = open.header.user_uuid;
    out.header.created_at = open.header.created_at;
    out.header.vault_type = out.vault_type;
    // Without a header row the field stays an empty string, which the import writes back as it is.
    if (!header_rows.empty()) {
        QUORV_CO_TRY(out.header.wrapped_master_dek, header_rows.front().text(0));
    }

    QUORV_CO_TRY(vault::DbRows secret_rows, co_await vault::vault_conn_read(open, ctx, kSecretsQuery));
    out.secrets.reserve(secret_rows.size());
    for (const vault::DbRow& row : secret_rows) {
        QUORV_CO_TRY(ExportedSecret secret, secret_of(row));
        out.secrets.push_back(std::move(secret));
    }
    QUORV_CO_TRY(vault::DbRows member_rows, co_await vault::vault_conn_read(open, ctx, kMembersQuery));
    for (const vault::DbRow& row : member_rows) {
        QUORV_CO_TRY(ExportedMember member, member_of(row));
        out.members.push_back(std::move(member));
    }
    co_return out;
}

std::optional<ExportedSyncConfig> sync_config_of(const identity::StoredIdentity& stored) {
    // A stored token with neither a URL nor a vault reference still counts as no configuration.
    // The difference matters on import: without a configuration, restored_identity rebuilds the
    // references from the exported vaults.
    if (!stored.personal_sync_url && stored.user_vaults.empty()) return std::nullopt;
    ExportedSyncConfig config;
    config.personal_sync_url = stored.personal_sync_url;
    config.personal_sync_token = stored.personal_sync_token;
    for (const vault::StoredVaultRef& ref : stored.user_vaults)
        config.user_vaults.push_back(
            ExportedUserVault{ref.id, ref.name, ref.vault_type, ref.sync_url, ref.sync_token});
    return config;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               runtime::system_clock().system_now().time_since_epoch())
        .count();
}

}  // namespace

asio::awaitable<Result<ExportBundle>> collect_backup_bundle(vault::VaultManager& manager) {
    if (!manager.unlocked()) co_return vault::errors::locked();
    const std::filesystem::path dir = manager.data_dir();
    // The lambda refers to dir in this coroutine's frame, which stays alive while the blocking
    // read is awaited.
    QUORV_CO_TRY(identity::StoredIdentity stored,
                 co_await runtime::run_blocking([&] { return identity::read_identity_file(dir); }));
    // Fetched after the file read and tested again, because the unlocked() check above was made
    // before the coroutine was suspended.
    const crypto::Shielded* secret = manager.identity_secret();
    if (!secret) co_return vault::errors::locked();

    ExportBundle bundle;
    bundle.identity.user_uuid = stored.user_uuid;
    bundle.identity.salt = stored.salt;
    bundle.identity.encrypted_key = stored.encrypted_key;
    bundle.identity.nonce = stored.nonce;
    bundle.identity.public_key = stored.public_key;
    {
        // The SecretBytes copy ends with this block, but the string in the bundle stays in plain
        // text. export_full_backup wipes it after sealing; another caller of this function has to
        // do that itself.
        crypto::SecretBytes text = secret->to_base64();
        bundle.identity.secret_key = std::string(text.view());
    }

    // The reader lives in read_open_vaults' frame until the last vault is read.
    Status read = co_await vault::read_open_vaults(
        manager, [&bundle](const std::string& vault_id, vault::OpenVault& open) -> asio::awaitable<Status> {
            QUORV_CO_TRY(ExportedVault exported, co_await export_vault(vault_id, open));
            bundle.vaults.push_back(std::move(exported));
            co_return ok_status();
        });
    // A vault that cannot be read fails the whole backup, so a finished file does not silently
    // lack one.
    if (!read) co_return std::move(read).error();
    bundle.sync_config = sync_config_of(stored);

    Result<vault::AppSettings> settings = co_await manager.get_app_settings();
    if (settings) {
        // Logs only whether an organisation is set, not its value.
        QLOG_INFO(kTarget, "Including app settings in backup (turso_org={}, sync_enabled={})",
                  settings->tursoOrg ? "Some(\"[set]\")" : "None", settings->syncEnabled);
        bundle.app_settings = std::move(settings).value();
    } else {
        QLOG_WARN(kTarget, "Could not read app settings for backup: {}", settings.message());
    }
    bundle.version = 1;
    bundle.exported_at = now_seconds();
    co_return bundle;
}

asio::awaitable<Result<std::vector<std::uint8_t>>> export_full_backup(vault::VaultManager& manager,
                                                                      std::string password,
                                                                      crypto::Argon2idParams kdf) {
    QUORV_CO_TRY(ExportBundle bundle, co_await collect_backup_bundle(manager));
    // Runs off the event loop because the key derivation is slow and memory-heavy. The password is
    // a by-value parameter, so it lives in this frame and the reference captures hold until the
    // call is done.
    Result<std::vector<std::uint8_t>> sealed =
        co_await runtime::run_blocking([&] { return encrypt_backup_bundle(bundle, password, kdf); });
    // Both wipes come before the result is checked, so a failed sealing clears the secrets as
    // well.
    if (bundle.identity.secret_key) wipe(*bundle.identity.secret_key);
    wipe(password);
    if (!sealed) co_return std::move(sealed).error();
    QLOG_INFO(kTarget, "Full backup exported ({} bytes)", sealed->size());
    co_return sealed;
}

}  // namespace quorv::backup
