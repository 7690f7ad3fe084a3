// VaultManager: all run-time state of the vault store (the unlocked identity keys, the open vaults
// with their connections, master keys and caches, the name maps) and every operation on it. The
// application state holds one manager behind one FIFO asynchronous mutex; callers hold that lock
// for a whole operation, so vault operations never overlap. Inside, each open vault's connection
// slot and cache have short plain mutexes that are never held across a wait.
//
// Keys are never kept in the clear: the KEK, the identity secret key, the identity's vault key and
// every master key are `crypto::Shielded`, opened only inside one cipher operation.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "runtime/clock.hpp"
#include "runtime/notify.hpp"
#include "vault/category.hpp"
#include "vault/connection.hpp"
#include "vault/open_vault.hpp"
#include "vault/settings.hpp"
#include "vault/vault_records.hpp"

namespace quorv::vault {

// The eleven internal vault names, in the order they are prepared and mapped.
inline constexpr std::string_view kInternalVaultNames[] = {
    "__sessions__",      "__credentials__",      "__folders__",  "__playbooks__", "__settings__",
    "__tofu_projects__", "__ansible_projects__", "__snippets__", "__ssh_keys__",  "__databases__",
    "__devops__"};
inline constexpr std::string_view kPersonalVaultName = "__personal__";

// A record read by category, with its own outcome.
struct SecretEntry {
    SecretMeta meta;
    Result<crypto::SecretBytes> value;
};

class VaultManager {
  public:
    // Opens the database of a remote vault (sync URL, token). The cloud database client provides
    // it; without one a remote vault cannot be reached.
    using RemoteConnector =
        std::function<Result<std::shared_ptr<DbDatabase>>(const std::string& url, const std::string& token)>;
    // Opens the database handle of a local vault file (SQLite unless replaced, e.g. by tests).
    using LocalOpener = std::function<std::shared_ptr<DbDatabase>(const std::filesystem::path& path)>;
    // Writes the manager's identity state back to the identity file; the identity installs it and
    // is the file's one writer.
    using IdentitySaver = std::function<boost::asio::awaitable<Status>(const VaultManager&)>;

    explicit VaultManager(std::filesystem::path data_dir,
                          const runtime::Clock& clock = runtime::system_clock(),
                          ConnectionPolicy policy = {});
    VaultManager(const VaultManager&) = delete;
    VaultManager& operator=(const VaultManager&) = delete;

    void set_remote_connector(RemoteConnector connector) { remote_connector_ = std::move(connector); }
    void set_identity_saver(IdentitySaver saver) { identity_saver_ = std::move(saver); }
    void set_local_opener(LocalOpener opener) { local_opener_ = std::move(opener); }

    // ---- identity state, filled by the identity and unlock code --------------------------------
    const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
    const std::optional<std::string>& user_uuid() const noexcept { return user_uuid_; }
    void set_user_uuid(std::optional<std::string> uuid) { user_uuid_ = std::move(uuid); }
    // The unlocked vault key-encryption key and the identity's X25519 secret key.
    void set_identity_keys(crypto::Shielded kek, crypto::Shielded identity_secret);
    bool unlocked() const noexcept { return kek_.has_value() && identity_secret_.has_value(); }
    const crypto::Shielded* identity_secret() const noexcept {
        return identity_secret_ ? &*identity_secret_ : nullptr;
    }
    const std::optional<std::string>& personal_sync_url() const noexcept { return personal_sync_url_; }
    const std::optional<std::string>& personal_sync_token() const noexcept { return personal_sync_token_; }
    void set_personal_sync(std::optional<std::string> url, std::optional<std::string> token);
    const std::vector<StoredVaultRef>& user_vaults() const noexcept { return user_vaults_; }
    const std::map<std::string, std::string>& internal_vault_ids() const noexcept {
        return internal_vault_ids_;
    }
    // The vaults recorded in the identity file, as it was read.
    void restore_stored_vaults(std::vector<StoredVaultRef> user_vaults,
                               std::map<std::string, std::string> internal_ids) {
        user_vaults_ = std::move(user_vaults);
        internal_vault_ids_ = std::move(internal_ids);
    }
    // Records a user vault joined from elsewhere (an accepted invite).
    void add_user_vault(StoredVaultRef ref) { user_vaults_.push_back(std::move(ref)); }
    // Replaces the recorded access token of a user vault; false when it is not recorded.
    bool set_user_vault_token(std::string_view vault_id, std::optional<std::string> token);
    // Forgets every recorded user vault (the identity's reset).
    void forget_user_vaults() {
        user_vaults_.clear();
        unopened_.clear();
    }
    // A recorded user vault that did not open, and why; listed by `unopened_user_vaults` until it
    // opens, is removed or the identity goes.
    void note_unopened(const std::string& vault_id, Error why) { unopened_[vault_id] = std::move(why); }
    // The recorded user vaults that are not open and failed to open, each as unavailable: a damaged
    // file with the sentence saying so (`damaged`), any other failure as its `syncError`.
    std::vector<VaultInfo> unopened_user_vaults() const;
    // The identity's vault key as last created, imported or verified, kept shielded.
    const std::optional<crypto::Shielded>& vault_key() const noexcept { return vault_key_; }
    void set_vault_key(std::optional<crypto::Shielded> key) { vault_key_ = std::move(key); }
    // Given whenever a vault with a cache is unlocked; the cache refresh task of sync waits on it.
    runtime::Notify& cache_refresh_signal() const noexcept { return *cache_refresh_signal_; }

    // Wipes the KEK, the identity keys and every master key and drops every cache; vaults stay open.
    void lock();
    // How many times the store was locked (or reset) so far: what a copy made from the vault's
    // records compares to learn that the vault was locked since it was made.
    std::uint64_t lock_count() const noexcept { return lock_count_; }
    // Empties the maps and forgets the identity (the store's reset).
    void reset();

    // ---- look-ups --------------------------------------------------------------------------------
    Result<std::string> vault_id_by_name(std::string_view name) const;  // "Vault not found: {}"
    std::optional<std::string> find_vault_id(std::string_view name) const;
    std::optional<std::string> stored_unified_vault_id() const;
    bool is_open(std::string_view vault_id) const { return vaults_.count(std::string(vault_id)) != 0; }
    bool is_vault_unlocked(std::string_view vault_id) const;
    const std::unordered_map<std::string, std::string>& vault_names() const noexcept { return vault_names_; }
    std::vector<std::string> open_vault_ids() const;

    // ---- records ---------------------------------------------------------------------------------
    boost::asio::awaitable<Status> put_secret(std::string vault_id, std::string id, std::string name,
                                              SecretCategory category, crypto::SecretBytes payload);
    boost::asio::awaitable<Result<std::string>> create_secret(std::string vault_id, std::string name,
                                                              SecretCategory category,
                                                              crypto::SecretBytes payload);
    // An id that is not in the vault fails with "Secret not found: {}".
    boost::asio::awaitable<Status> update_secret(std::string vault_id, std::string id,
                                                 crypto::SecretBytes payload);
    boost::asio::awaitable<Result<crypto::SecretBytes>> read_secret(std::string vault_id, std::string id);
    boost::asio::awaitable<Result<std::vector<SecretMeta>>> list_secrets(std::string vault_id);
    boost::asio::awaitable<bool> secret_exists(std::string vault_id, std::string id);
    boost::asio::awaitable<Result<std::vector<SecretEntry>>> read_secrets_in_categories(
        std::string vault_id, std::vector<std::string> categories);
    boost::asio::awaitable<Status> delete_secret(std::string vault_id, std::string id);
    boost::asio::awaitable<Status> rename_secret(std::string vault_id, std::string id, std::string new_name);

    // ---- master keys -----------------------------------------------------------------------------
    boost::asio::awaitable<Status> unwrap_master_dek(std::string vault_id);
    boost::asio::awaitable<void> unlock_open_vaults();
    // Drops the master key of an open vault (it stays open, locked); nothing when it is not open.
    void forget_vault_key(std::string_view vault_id) {
        if (OpenVault* open = open_vault(vault_id)) open->master_key.reset();
    }

    // ---- vaults ----------------------------------------------------------------------------------
    boost::asio::awaitable<Result<VaultInfo>> open_vault_databases(
        std::string vault_id, std::optional<std::string> sync_url = std::nullopt,
        std::optional<std::string> sync_token = std::nullopt);
    // The listing of every open user vault with its record count.
    boost::asio::awaitable<std::vector<VaultInfo>> list_vaults();
    boost::asio::awaitable<Result<VaultInfo>> create_vault(
        std::string name, VaultType type, std::optional<std::string> sync_url = std::nullopt,
        std::optional<std::string> sync_token = std::nullopt);
    void close_vault(std::string_view vault_id);
    boost::asio::awaitable<Status> remove_user_vault(std::string vault_id);

    // ---- internal vaults and settings --------------------------------------------------------------
    boost::asio::awaitable<Status> ensure_internal_vaults();
    // The id of the internal vault `name` (one of kInternalVaultNames), opened and unlocked. A
    // missing one is made with the other internal vaults the identity lacks, so that it is recorded
    // in the identity and found again.
    boost::asio::awaitable<Result<std::string>> internal_vault(std::string_view name);
    boost::asio::awaitable<Status> prepare_vaults();
    boost::asio::awaitable<Result<AppSettings>> get_app_settings();
    boost::asio::awaitable<Status> save_app_settings(const AppSettings& settings);

  private:
    friend struct VaultInternals;
    // The open vault; null when not open. Only the store's own modules reach it (vault/internals.hpp).
    OpenVault* open_vault(std::string_view vault_id);

    Result<OpenVault*> find_open(std::string_view vault_id);
    Result<std::shared_ptr<DbDatabase>> connect_vault_database(const std::filesystem::path& path,
                                                               const std::optional<std::string>& url,
                                                               const std::optional<std::string>& token) const;
    boost::asio::awaitable<std::shared_ptr<VaultCache>> read_vault_cache(std::string vault_id) const;
    // Takes the change by reference: the callers keep it alive across the wait.
    boost::asio::awaitable<void> save_cache(std::shared_ptr<VaultCache> cache, VaultCache::Change& change);
    boost::asio::awaitable<Status> save_identity();
    boost::asio::awaitable<Result<std::optional<std::string>>> search_internal_vault(std::string_view name);
    boost::asio::awaitable<Status> open_and_unlock(const std::string& vault_id);
    boost::asio::awaitable<Status> ensure_unified_vault();
    boost::asio::awaitable<Result<std::string>> settings_record_id(OpenVault& vault);
    std::int64_t now_seconds() const;

    std::filesystem::path data_dir_;
    const runtime::Clock* clock_;
    AccessContext access_;
    RemoteConnector remote_connector_;
    IdentitySaver identity_saver_;
    LocalOpener local_opener_;

    std::vector<StoredVaultRef> user_vaults_;
    std::optional<crypto::Shielded> kek_;
    std::optional<crypto::Shielded> identity_secret_;
    std::optional<std::string> user_uuid_;
    std::optional<std::string> personal_sync_url_;
    std::optional<std::string> personal_sync_token_;
    std::unordered_map<std::string, std::unique_ptr<OpenVault>> vaults_;
    std::unordered_map<std::string, std::string> vault_names_;
    std::map<std::string, std::string> internal_vault_ids_;
    std::map<std::string, Error> unopened_;
    std::optional<crypto::Shielded> vault_key_;
    std::shared_ptr<runtime::Notify> cache_refresh_signal_ = std::make_shared<runtime::Notify>();
    std::uint64_t lock_count_ = 0;
};

// True for a vault id that is one file-name component: not empty, not "." or "..", and without
// "/", "\", ":", NUL or any other control character. Every operation that turns a vault id into a
// file name checks it first and answers "Vault not found: {}" otherwise.
bool is_valid_vault_id(std::string_view id);

}  // namespace quorv::vault
