// Internal vaults: once the vault key is available, every internal vault name resolves to an open,
// unlocked vault (one per name), or, with personal sync configured, all of them to the one
// unified vault "__personal__".
#include <fmt/format.h>

#include <system_error>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/errors.hpp"
#include "vault/manager.hpp"
#include "vault/manager_detail.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

namespace {
// Takes the text to show apart from the value, so a caller can log that a value is set without
// printing it. A set URL passed with "[redacted]" gives Some("[redacted]"); an empty optional
// gives None and `shown` is ignored.
std::string optional_form(const std::optional<std::string>& value, std::string_view shown) {
    if (!value) return "None";
    return fmt::format("Some(\"{}\")", shown);
}
}  // namespace

// The second step is needed because ensure_internal_vaults leaves vaults that are already mapped
// or open as they are, possibly without a master key. A failure to ensure the vaults ends the
// call, while a vault that fails to unlock afterwards is only logged by unlock_open_vaults.
asio::awaitable<Status> VaultManager::prepare_vaults() {
    QUORV_CO_CHECK(co_await ensure_internal_vaults());
    co_await unlock_open_vaults();
    co_return ok_status();
}

// Opening has to come first, since unwrap_master_dek looks the vault up among the open ones. The
// id is held by reference across both waits, so the caller must pass a string that outlives them.
asio::awaitable<Status> VaultManager::open_and_unlock(const std::string& vault_id) {
    QUORV_CO_CHECK(co_await open_vault_databases(vault_id));
    co_return co_await unwrap_master_dek(vault_id);
}

asio::awaitable<Result<std::string>> VaultManager::internal_vault(std::string_view name) {
    const std::string key(name);
    if (auto recorded = internal_vault_ids_.find(key); recorded != internal_vault_ids_.end()) {
        // Copied out of the map, because the entry may change during the waits below.
        const std::string id = recorded->second;
        (void)co_await open_vault_databases(id);
        // The outcome of opening is dropped above, so a vault that could not be opened is reported
        // here, where unwrap_master_dek fails to find it.
        QUORV_CO_CHECK(co_await unwrap_master_dek(id));
        co_return id;
    }
    QUORV_CO_CHECK(co_await ensure_internal_vaults());
    std::optional<std::string> made;
    if (auto recorded = internal_vault_ids_.find(key); recorded != internal_vault_ids_.end())
        made = recorded->second;
    // ensure_unified_vault maps the names in vault_names_ and adds no internal_vault_ids_ entry
    // for each of them, so a name served by the unified vault has to be found by name.
    if (!made) made = find_vault_id(name);
    if (!made) co_return make_error(Errc::not_found, "Vault not found: " + key);
    // A name that was already mapped is skipped by ensure_internal_vaults, so being mapped does
    // not mean that the master key is in memory.
    QUORV_CO_CHECK(co_await unwrap_master_dek(*made));
    co_return *made;
}

asio::awaitable<Status> VaultManager::ensure_internal_vaults() {
    // Both parts are required; a URL without a token leaves the identity on its local internal
    // vaults.
    const bool has_sync = personal_sync_url_ && personal_sync_token_;
    QLOG_INFO(kTarget, "ensure_internal_vaults: has_sync={}, sync_url={}", has_sync,
              optional_form(personal_sync_url_, "[redacted]"));
    // Until the first copy into the unified vault has finished (its id recorded), the local
    // internal vaults hold the data and stay in use; the copy itself creates or adopts the vault.
    if (has_sync && stored_unified_vault_id()) co_return co_await ensure_unified_vault();

    // Set only when a vault was found by search or created, so the identity is saved once after
    // the loop, and not at all when each name was already mapped or recorded with its file in
    // place.
    bool changed = false;
    for (std::string_view name_view : kInternalVaultNames) {
        const std::string name(name_view);
        if (vault_names_.count(name)) continue;
        if (auto stored = internal_vault_ids_.find(name); stored != internal_vault_ids_.end()) {
            const std::string id = stored->second;
            // The vault is open but its name is not mapped, so only the mapping is added; its key
            // is not touched here.
            if (vaults_.count(id)) {
                QLOG_INFO(kTarget, "Mapping {} to already-open vault {}", name, id);
                vault_names_[name] = id;
                continue;
            }
            std::error_code ec;
            // The id is validated before it becomes part of a path. A recorded id that is invalid
            // or has no file falls through to the search, and the id found or created there
            // replaces the recorded one.
            if (is_valid_vault_id(id) && std::filesystem::exists(data_dir_ / "vaults" / (id + ".db"), ec)) {
                QLOG_INFO(kTarget, "Opening stored internal vault {} -> {}", name, id);
                // The file exists, so a failure to open or unlock it ends the call. Falling
                // through instead could create an empty vault in place of one that holds data.
                QUORV_CO_CHECK(co_await open_and_unlock(id));
                continue;
            }
        }
        // Searching before creating lets a vault whose file is present but whose id is not
        // recorded be adopted rather than duplicated. A failed search also stops here, since it
        // does not prove that the vault is absent.
        QUORV_CO_TRY(std::optional<std::string> found, co_await search_internal_vault(name));
        if (found) {
            QLOG_INFO(kTarget, "Found internal vault {} in local files: {}", name, *found);
            QUORV_CO_CHECK(co_await open_and_unlock(*found));
            internal_vault_ids_[name] = *found;
        } else {
            QLOG_INFO(kTarget, "Creating new internal vault: {}", name);
            VaultType type = vault_type::Private{};
            QUORV_CO_TRY(VaultInfo created, co_await create_vault(name, std::move(type)));
            // The id is recorded only once the new vault's key has been unwrapped.
            QUORV_CO_CHECK(co_await unwrap_master_dek(created.id));
            internal_vault_ids_[name] = created.id;
        }
        changed = true;
    }
    if (changed) QUORV_CO_CHECK(co_await save_identity());
    co_return ok_status();
}

asio::awaitable<Status> VaultManager::ensure_unified_vault() {
    QLOG_INFO(kTarget, "Personal sync enabled - using single vault for all internal data");
    const std::string personal(kPersonalVaultName);
    if (auto open = find_vault_id(personal)) {
        const std::string unified = *open;
        QLOG_INFO(kTarget, "Unified vault {} already open, mapping all internal vaults", unified);
        // Runs on each call, so names that pointed elsewhere are moved to the unified vault as
        // well.
        for (std::string_view name : kInternalVaultNames) vault_names_[std::string(name)] = unified;
        // Only reports the lock state. Unwrapping is left to the callers, prepare_vaults and
        // internal_vault, which do it after this returns.
        if (OpenVault* vault = open_vault(unified))
            QLOG_INFO(kTarget, "Unified vault unlocked: {}", vault->master_key.has_value());
        co_return ok_status();
    }

    const std::optional<std::string> stored = stored_unified_vault_id();
    QLOG_INFO(kTarget, "Stored unified vault ID: {}", optional_form(stored, stored.value_or("")));
    std::optional<std::string> unified;
    if (stored) {
        QLOG_INFO(kTarget, "Opening stored unified vault with id {}", *stored);
        Result<VaultInfo> opened =
            co_await open_vault_databases(*stored, personal_sync_url_, personal_sync_token_);
        if (opened) {
            QLOG_INFO(kTarget, "Opened unified vault: {} (secrets: {})", opened->id, opened->secretCount);
            // A vault that opens but does not unlock is returned as an error and never replaced,
            // because its records still exist.
            if (Status unlocked = co_await unwrap_master_dek(*stored); !unlocked) {
                QLOG_ERROR(kTarget, "Failed to unlock unified vault: {}", unlocked.message());
                co_return unlocked;
            }
            QLOG_INFO(kTarget, "Unified vault unlocked successfully");
            unified = *stored;
        } else if (errors::is_definitely_missing(opened.error())) {
            QLOG_WARN(kTarget, "Failed to open stored unified vault: {}, will recreate", opened.message());
        } else {
            // A vault that may only be out of reach (time limit, network, engine fault) is kept:
            // replacing it would strand everything stored in it.
            QLOG_WARN(kTarget, "Failed to open stored unified vault: {}; keeping it", opened.message());
            co_return std::move(opened).error();
        }
    }
    if (!unified) {
        QLOG_INFO(kTarget, "Creating unified personal vault");
        VaultType type = vault_type::Private{};
        QUORV_CO_TRY(VaultInfo created, co_await create_vault(personal, std::move(type), personal_sync_url_,
                                                              personal_sync_token_));
        QLOG_INFO(kTarget, "Created unified vault: {}", created.id);
        QUORV_CO_CHECK(co_await unwrap_master_dek(created.id));
        QLOG_INFO(kTarget, "Unlocked new unified vault");
        // Recorded and saved before any name is mapped, so a failed save returns with the mapping
        // loop below not yet run.
        internal_vault_ids_[personal] = created.id;
        QUORV_CO_CHECK(co_await save_identity());
        unified = created.id;
    }
    QLOG_INFO(kTarget, "Mapping all internal vault names to unified vault: {}", *unified);
    for (std::string_view name : kInternalVaultNames) vault_names_[std::string(name)] = *unified;
    std::vector<std::string> keys;
    for (const auto& [name, id] : vault_names_) keys.push_back(name);
    QLOG_INFO(kTarget, "vault_names after mapping: {}", detail::quoted_list(keys));
    co_return ok_status();
}

asio::awaitable<Result<std::optional<std::string>>> VaultManager::search_internal_vault(
    std::string_view name_view) {
    const std::string name(name_view);
    const std::filesystem::path folder = data_dir_ / "vaults";
    std::error_code ec;
    // No folder means that no vault was stored yet, which is an empty result and not an error.
    if (!std::filesystem::exists(folder, ec)) co_return std::optional<std::string>{};
    // The lambda captures locals by reference, which holds because this coroutine waits for it
    // before going on.
    Result<std::vector<std::filesystem::path>> listed =
        co_await runtime::run_blocking([&]() -> Result<std::vector<std::filesystem::path>> {
            std::vector<std::filesystem::path> entries;
            std::error_code err;
            std::filesystem::directory_iterator it(folder, err), end;
            for (; !err && it != end; it.increment(err)) entries.push_back(it->path());
            // A listing that broke off is discarded as a whole; treating it as complete could make
            // an existing vault look missing and get a second one created.
            if (err) return errors::io(err.message());
            return entries;
        });
    QUORV_CO_TRY(std::vector<std::filesystem::path> entries, std::move(listed));
    for (const std::filesystem::path& entry : entries) {
        // Compares the full last extension, so a SQLite side file such as "abc.db-wal", with
        // extension ".db-wal", is passed over.
        if (entry.extension() != ".db" || entry.stem().empty()) continue;
        // Each probe's handle and connection are released before the next entry.
        auto database = sqlite_database(entry);
        auto connection = co_await database->connect();
        // A file that cannot be opened or has no readable header is skipped, so one bad file does
        // not end the search for the others.
        if (!connection) continue;
        auto rows = co_await (*connection)->query("SELECT name FROM vault_header LIMIT 1", DbParams());
        if (!rows || rows->empty()) continue;
        auto header_name = (*rows)[0].text(0);
        // The file stem is the vault id, as vaults are stored as "<id>.db". The first match in
        // directory order wins.
        if (header_name && *header_name == name) co_return std::optional<std::string>(entry.stem().string());
    }
    co_return std::optional<std::string>{};
}

}  // namespace quorv::vault
