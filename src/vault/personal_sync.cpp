// Personal sync: recording the pair, the first copy of the local internal records into the unified
// vault (create or adopt, then write record by record), and the reopen from the cloud.
#include "vault/personal_sync.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <vector>

#include "crypto/secret_bytes.hpp"
#include "logging/log.hpp"
#include "vault/connection.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/internals.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

const char* const kForeignPersonalVault =
    "This cloud database holds another user's personal vault; personal sync stays off";
const char* const kOccupiedDatabase =
    "This cloud database already holds another vault; personal sync needs a database of its own";

namespace {

constexpr const char* kReadLocal = "SELECT id, name, category, nonce, ciphertext, wrapped_dek FROM secrets";
constexpr const char* kHeaders = "SELECT id, name, user_uuid FROM vault_header";
constexpr const char* kRecordIds = "SELECT id FROM secrets";

// One local record on its way into the unified vault.
struct MigratedRecord {
    std::string id;
    std::string vault;  // the internal vault it comes from
    std::string name;
    SecretCategory category;
    crypto::SecretBytes value;
};

// What the cloud database holds before the copy: nothing, this user's unified vault, or anything
// else (the refusal's sentence).
struct CloudOccupant {
    std::optional<std::string> own_unified;
    std::optional<std::string> refusal;
};

bool is_missing_table(const Error& error) {
    return errors::is(error, errors::Code::missing_table) ||
           error.message.find("no such table") != std::string::npos;
}

// The header the store reads from the database is its first one: adopt it only when it is this
// user's unified vault.
asio::awaitable<Result<CloudOccupant>> probe_cloud(VaultManager& manager, const std::string& url,
                                                   const std::string& token, const std::string& user) {
    const AccessContext& access = VaultInternals::access(manager);
    QUORV_CO_TRY(std::shared_ptr<DbDatabase> database, VaultInternals::connect_remote(manager, url, token));
    QUORV_CO_TRY(std::shared_ptr<DbConnection> connection,
                 co_await run_bounded(true, access, database->connect()));
    Result<DbRows> rows = co_await run_bounded(true, access, connection->query(kHeaders, DbParams()));
    CloudOccupant occupant;
    if (!rows && is_missing_table(rows.error())) co_return occupant;
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) co_return occupant;
    QUORV_CO_TRY(std::string id, (*rows)[0].text(0));
    QUORV_CO_TRY(std::string name, (*rows)[0].text(1));
    QUORV_CO_TRY(std::string owner, (*rows)[0].text(2));
    if (name != kPersonalVaultName)
        occupant.refusal = kOccupiedDatabase;
    else if (owner != user)
        occupant.refusal = kForeignPersonalVault;
    else
        occupant.own_unified = std::move(id);
    co_return occupant;
}

// Step "read": every record of the local internal vaults that the map names and that are unlocked.
asio::awaitable<Result<std::vector<MigratedRecord>>> read_local_records(VaultManager& manager) {
    std::vector<MigratedRecord> records;
    const AccessContext& access = VaultInternals::access(manager);
    for (std::string_view name_view : kInternalVaultNames) {
        const std::string name(name_view);
        const std::optional<std::string> id = manager.find_vault_id(name);
        if (!id) continue;
        OpenVault* vault = VaultInternals::open_vault(manager, *id);
        if (!vault || !vault->master_key) continue;
        // The unified vault itself (still mapped after personal sync was switched off without a
        // rebuild) is already in the cloud: copying it into itself would only duplicate it.
        if (vault->header.name == kPersonalVaultName) continue;
        QUORV_CO_TRY(DbRows rows, co_await vault_conn_read(*vault, access, kReadLocal));
        for (const DbRow& row : rows) {
            QUORV_CO_TRY(std::string row_id, row.text(0));
            QUORV_CO_TRY(std::string row_name, row.text(1));
            QUORV_CO_TRY(std::string category_text, row.text(2));
            QUORV_CO_TRY(auto nonce, row.blob_view(3));
            QUORV_CO_TRY(auto ciphertext, row.blob_view(4));
            QUORV_CO_TRY(std::string_view wrapped, row.text_view(5));
            if (auto parsed = parse_wrapped_dek(wrapped); !parsed)
                co_return errors::serialization(parsed.message());
            if (nonce.size() != kNonceSize) co_return errors::invalid_nonce_length(kNonceSize, nonce.size());
            Result<crypto::SecretBytes> value =
                decrypt_record(*vault->master_key, nonce, ciphertext, wrapped);
            if (!value) {
                QLOG_WARN(kTarget, "Failed to decrypt secret {} from {}: {}", row_id, name, value.message());
                continue;
            }
            Result<SecretCategory> category = SecretCategory::parse(category_text);
            std::string new_id = unified_record_id(name, row_id);
            records.push_back(MigratedRecord{std::move(new_id), name, std::move(row_name),
                                             category ? *category : SecretCategory::custom("unknown"),
                                             std::move(value).value()});
        }
        QLOG_INFO(kTarget, "Read {} secrets from local vault {}", records.size(), name);
    }
    co_return records;
}

void close_all(VaultManager& manager) {
    for (const std::string& id : manager.open_vault_ids()) manager.close_vault(id);
    VaultInternals::vault_names(manager).clear();
}

// Only the vaults the internal names map to (the unified one while synced); the user's own vaults
// stay open.
void close_internal(VaultManager& manager) {
    auto& names = VaultInternals::vault_names(manager);
    std::set<std::string> ids;
    for (std::string_view name : kInternalVaultNames) {
        if (auto mapped = names.find(std::string(name)); mapped != names.end()) {
            ids.insert(mapped->second);
            names.erase(mapped);
        }
    }
    for (const std::string& id : ids) manager.close_vault(id);
}

// The internal vaults built again from the current state, every open vault unlocked again.
asio::awaitable<Status> reopen_internal_vaults(VaultManager& manager) {
    Status built = co_await manager.ensure_internal_vaults();
    co_await manager.unlock_open_vaults();
    co_return built;
}

// Opens (adopts) or creates the unified vault and maps every internal name to it. Its id is not
// recorded yet: that marks the end of the copy.
asio::awaitable<Result<std::string>> open_unified(VaultManager& manager, const std::string& url,
                                                  const std::string& token,
                                                  const std::optional<std::string>& adopt) {
    std::string unified;
    if (adopt) {
        QLOG_INFO(kTarget, "Adopting the personal vault {} already in the cloud database", *adopt);
        QUORV_CO_TRY(VaultInfo opened, co_await manager.open_vault_databases(*adopt, url, token));
        unified = opened.id;
    } else {
        VaultType type = vault_type::Private{};
        QUORV_CO_TRY(VaultInfo created, co_await manager.create_vault(std::string(kPersonalVaultName),
                                                                      std::move(type), url, token));
        QLOG_INFO(kTarget, "Created unified vault: {}", created.id);
        unified = created.id;
    }
    QUORV_CO_CHECK(co_await manager.unwrap_master_dek(unified));
    auto& names = VaultInternals::vault_names(manager);
    for (std::string_view name : kInternalVaultNames) names[std::string(name)] = unified;
    co_await manager.unlock_open_vaults();
    co_return unified;
}

asio::awaitable<Result<std::set<std::string>>> record_ids(VaultManager& manager,
                                                          const std::string& vault_id) {
    OpenVault* vault = VaultInternals::open_vault(manager, vault_id);
    if (!vault) co_return errors::vault_not_found(vault_id);
    QUORV_CO_TRY(DbRows rows, co_await vault_conn_read(*vault, VaultInternals::access(manager), kRecordIds));
    std::set<std::string> ids;
    for (const DbRow& row : rows) {
        QUORV_CO_TRY(std::string id, row.text(0));
        ids.insert(std::move(id));
    }
    co_return ids;
}

// "sessions" for "__sessions__".
std::string kind_of(std::string_view vault_name) {
    while (vault_name.starts_with('_')) vault_name.remove_prefix(1);
    while (vault_name.ends_with('_')) vault_name.remove_suffix(1);
    return std::string(vault_name);
}

// Whether the unified vault's record of that id has this record's name (`names`: id to name of the
// records there) and value.
asio::awaitable<bool> holds_same(VaultManager& manager, const std::string& unified,
                                 const std::map<std::string, std::string>& names,
                                 const MigratedRecord& record) {
    if (auto named = names.find(record.id); named != names.end() && named->second != record.name)
        co_return false;
    Result<crypto::SecretBytes> there = co_await manager.read_secret(unified, record.id);
    co_return there && there->view() == record.value.view();
}

// The answer to a copy that could not write every record.
Error copy_unfinished(std::size_t missing, std::size_t total, const Error& cause) {
    return errors::sync(fmt::format(
        "{} of {} records were not copied to the cloud ({}). Personal sync stays pending and this "
        "device keeps using its local data; the copy is tried again at the next unlock or sync.",
        missing, total, cause.message));
}

// A refused database: the pair goes back to `previous`, recorded, and the refusal is the answer.
asio::awaitable<Status> refuse(VaultManager& manager, std::string refusal,
                               std::pair<std::optional<std::string>, std::optional<std::string>> previous) {
    QLOG_WARN(kTarget, "Personal sync refused: {}", refusal);
    manager.set_personal_sync(std::move(previous.first), std::move(previous.second));
    if (Status saved = co_await VaultInternals::save_identity(manager); !saved)
        QLOG_WARN(kTarget, "Could not record that personal sync is off: {}", saved.message());
    co_return make_error(std::move(refusal));
}

// The copy of the local internal records into the unified vault, from reading to recording.
asio::awaitable<Result<std::vector<HeldBackRecord>>> copy_into_unified(
    VaultManager& manager, std::pair<std::optional<std::string>, std::optional<std::string>> previous) {
    if (!manager.unlocked() || !manager.user_uuid()) co_return errors::locked();
    const std::string url = *manager.personal_sync_url();
    const std::string token = *manager.personal_sync_token();
    // The local internal vaults hold the data until the copy is recorded; after a failed attempt
    // (everything closed) they are built again first, so nothing is left out of the copy.
    if (personal_sync_pending(manager)) QUORV_CO_CHECK(co_await manager.ensure_internal_vaults());

    QUORV_CO_TRY(CloudOccupant occupant, co_await probe_cloud(manager, url, token, *manager.user_uuid()));
    if (occupant.refusal) {
        Status refused = co_await refuse(manager, std::move(*occupant.refusal), std::move(previous));
        co_return std::move(refused).error();
    }

    QUORV_CO_TRY(std::vector<MigratedRecord> records, co_await read_local_records(manager));
    close_all(manager);
    QLOG_INFO(kTarget, "Creating unified personal vault in cloud with {} secrets to migrate", records.size());
    Result<std::string> unified = co_await open_unified(manager, url, token, occupant.own_unified);
    Result<std::set<std::string>> present = errors::vault_not_found(kPersonalVaultName);
    if (unified)
        present = co_await record_ids(manager, *unified);
    else
        present = unified.error();
    if (!present) {
        // The local vaults take over again at once; the copy stays pending.
        QLOG_WARN(kTarget, "Personal vault not ready ({}); the local vaults stay in use", present.message());
        close_all(manager);
        if (Status local = co_await reopen_internal_vaults(manager); !local)
            QLOG_WARN(kTarget, "Could not open the local internal vaults again: {}", local.message());
        co_return std::move(present).error();
    }

    // The copy stops at the first write that fails: the rest would most likely fail the same way
    // (a server gone away), each after its own wait. Nothing is recorded then, so the copy stays
    // pending and the local vaults, which still hold every record, serve the data again.
    std::size_t written = 0;
    std::optional<Error> failed;
    std::vector<HeldBackRecord> held_back;
    std::map<std::string, std::string> names;
    if (!present->empty()) {
        if (Result<std::vector<SecretMeta>> listed = co_await manager.list_secrets(*unified))
            for (SecretMeta& meta : *listed) names.emplace(std::move(meta.id), std::move(meta.name));
    }
    for (MigratedRecord& record : records) {
        if (present->count(record.id)) {
            QLOG_INFO(kTarget, "Kept secret {}: the personal vault already holds it", record.id);
            ++written;
            // The same record as here is no loss; another version is this device's edit, which
            // the user must hear about.
            if (!co_await holds_same(manager, *unified, names, record)) {
                QLOG_WARN(kTarget, "Not uploaded: {} of {} differs from the record the cloud vault holds",
                          record.id, record.vault);
                held_back.push_back(HeldBackRecord{record.name, kind_of(record.vault)});
            }
            continue;
        }
        Status put = co_await manager.put_secret(*unified, record.id, std::move(record.name),
                                                 std::move(record.category), std::move(record.value));
        if (!put) {
            QLOG_WARN(kTarget, "Failed to migrate secret {}: {}", record.id, put.message());
            failed = std::move(put).error();
            break;
        }
        QLOG_DEBUG(kTarget, "Migrated secret: {}", record.id);
        ++written;
    }
    const std::size_t missing = records.size() - written;
    records.clear();  // each value is wiped as it goes
    if (failed) {
        QLOG_WARN(kTarget, "Migration to cloud not finished: {} of {} records not copied", missing,
                  missing + written);
        close_all(manager);
        if (Status local = co_await reopen_internal_vaults(manager); !local)
            QLOG_WARN(kTarget, "Could not open the local internal vaults again: {}", local.message());
        co_return copy_unfinished(missing, missing + written, *failed);
    }

    VaultInternals::internal_vault_ids(manager)[std::string(kPersonalVaultName)] = *unified;
    if (Status saved = co_await VaultInternals::save_identity(manager); !saved)
        QLOG_WARN(kTarget, "Could not record the personal vault: {}", saved.message());
    QLOG_INFO(kTarget, "Migration to cloud complete");
    co_return held_back;
}

}  // namespace

bool personal_sync_pending(const VaultManager& manager) {
    return manager.personal_sync_url() && manager.personal_sync_token() && !manager.stored_unified_vault_id();
}

std::string unified_record_id(std::string_view name, std::string_view id) {
    std::string out(name);
    out += '_';
    out += id;
    return out;
}

std::string internal_record_id(const VaultManager& manager, std::string_view name, std::string_view id) {
    const std::optional<std::string> holder = manager.find_vault_id(name);
    const std::optional<std::string> unified = manager.stored_unified_vault_id();
    if (holder && unified && *holder == *unified) return unified_record_id(name, id);
    return std::string(id);
}

asio::awaitable<Result<std::vector<HeldBackRecord>>> migrate_to_personal_sync(
    VaultManager& manager, std::optional<std::string> sync_url, std::optional<std::string> sync_token) {
    using Held = std::vector<HeldBackRecord>;
    const bool enabled_before = manager.personal_sync_url() && manager.personal_sync_token();
    const bool pending_before = personal_sync_pending(manager);
    std::pair previous{manager.personal_sync_url(), manager.personal_sync_token()};
    const bool both = sync_url && sync_token;
    // Without a cloud database client nothing could ever be copied: switching on is refused before
    // anything is recorded, so the local vaults simply stay in use.
    // Nor while locked: the identity file is not written then, and the unlock reads the pair
    // back from it, so a pair recorded now would only be lost again.
    if (both && !manager.unlocked()) co_return errors::locked();
    if (both && !VaultInternals::has_remote_connector(manager)) {
        co_return errors::sync(
            "Failed to connect to Turso: no cloud database client is available in this build");
    }
    manager.set_personal_sync(std::move(sync_url), std::move(sync_token));
    QUORV_CO_CHECK(co_await VaultInternals::save_identity(manager));
    if (!both) {
        // Switched off: the internal names go back to the local vaults at once. Left on the unified
        // vault until the next start, whatever was written meanwhile would land in the cloud and be
        // gone from this device after that start.
        if (enabled_before && !pending_before && manager.unlocked()) {
            close_internal(manager);
            QUORV_CO_CHECK(co_await reopen_internal_vaults(manager));
        }
        co_return Held{};
    }

    if (enabled_before && !pending_before) {
        close_all(manager);
        QUORV_CO_CHECK(co_await reopen_internal_vaults(manager));
        co_return Held{};
    }
    QLOG_INFO(kTarget, "Personal sync enabled for first time - migrating local data to cloud");
    co_return co_await copy_into_unified(manager, std::move(previous));
}

asio::awaitable<Status> finish_pending_personal_sync(VaultManager& manager) {
    if (!personal_sync_pending(manager)) co_return ok_status();
    QLOG_INFO(kTarget,
              "Personal sync is on but its first copy did not finish - migrating local data to cloud");
    Result<std::vector<HeldBackRecord>> done =
        co_await copy_into_unified(manager, {std::nullopt, std::nullopt});
    if (!done) co_return std::move(done).error();
    co_return ok_status();
}

asio::awaitable<void> resume_pending_personal_sync(VaultManager& manager) {
    if (!personal_sync_pending(manager) || !manager.unlocked()) co_return;
    Status done = co_await finish_pending_personal_sync(manager);
    if (!done) QLOG_WARN(kTarget, "Personal sync copy not finished: {}", done.message());
}

}  // namespace quorv::vault
