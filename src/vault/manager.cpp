// VaultManager: construction, the identity state, locking, look-ups and the shared helpers of the
// operations (database handles, cache and identity file access).
#include "vault/manager.hpp"

#include <algorithm>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/errors.hpp"
#include "vault/manager_detail.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

// An accepted id is a single plain path component. "a/b", ".." and "C:x" are refused, while "a..b"
// passes because dots are refused only when they are the whole id.
bool is_valid_vault_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    // A NUL would cut the file name short at the system call (so "<id>.db\0" names another
    // vault's file, and "\0" the vaults folder itself); no other control character belongs in a
    // file name either.
    for (const char c : id) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fall below 0x20;
        // the cast keeps non-ASCII ids valid.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return id.find_first_of("/\\:") == std::string_view::npos;
}

// The clock is kept by address, both here and in access_, so it must outlive the manager.
VaultManager::VaultManager(std::filesystem::path data_dir, const runtime::Clock& clock,
                           ConnectionPolicy policy)
    : data_dir_(std::move(data_dir)), clock_(&clock), access_{&clock, policy} {}

void VaultManager::set_identity_keys(crypto::Shielded kek, crypto::Shielded identity_secret) {
    kek_ = std::move(kek);
    identity_secret_ = std::move(identity_secret);
}

void VaultManager::set_personal_sync(std::optional<std::string> url, std::optional<std::string> token) {
    personal_sync_url_ = std::move(url);
    personal_sync_token_ = std::move(token);
}

void VaultManager::lock() {
    // Also moves on when reset() locks, so a count noted earlier differs once a lock has happened
    // since.
    ++lock_count_;
    kek_.reset();  // a Shielded value wipes its sealed bytes when released
    identity_secret_.reset();
    // The entries stay in the map and lose only their master key and cache. A locked vault is thus
    // still found by open_vault, and code that needs the key must check that it is there.
    for (auto& [id, vault] : vaults_) {
        vault->master_key.reset();
        vault->cache.reset();
    }
}

// Changes the entry in memory only and writes no file. False means that no user vault has this id.
bool VaultManager::set_user_vault_token(std::string_view vault_id, std::optional<std::string> token) {
    for (StoredVaultRef& ref : user_vaults_)
        if (ref.id == vault_id) {
            ref.sync_token = std::move(token);
            return true;
        }
    return false;
}

void VaultManager::reset() {
    // Locking first drops the keys and raises the lock count before the entries go. Pointers
    // obtained from open_vault must not be used after the clear below.
    lock();
    vaults_.clear();
    unopened_.clear();
    vault_names_.clear();
    internal_vault_ids_.clear();
    user_uuid_.reset();
    personal_sync_url_.reset();
    personal_sync_token_.reset();
    vault_key_.reset();
}

std::vector<VaultInfo> VaultManager::unopened_user_vaults() const {
    std::vector<VaultInfo> list;
    for (const StoredVaultRef& ref : user_vaults_) {
        auto why = unopened_.find(ref.id);
        // Only vaults with a recorded failure are listed, and a failure left over from an earlier
        // attempt is ignored once the vault is open.
        if (why == unopened_.end() || is_open(ref.id)) continue;
        VaultInfo info;
        info.id = ref.id;
        info.name = ref.name;
        info.vaultType = ref.vault_type;
        info.unavailable = true;
        // A damage sentence is already written for the user and names the file, so it is passed on
        // as it is; other failures may carry a server's wrapping and are cleaned up first. Just
        // one of the two fields is filled.
        if (errors::is(why->second, errors::Code::damaged_vault))
            info.damaged = why->second.message;
        else
            info.syncError = errors::friendly_sync_error(why->second.message);
        list.push_back(std::move(info));
    }
    return list;
}

Result<std::string> VaultManager::vault_id_by_name(std::string_view name) const {
    if (auto id = find_vault_id(name)) return *id;
    return errors::vault_not_found(name);
}

std::optional<std::string> VaultManager::find_vault_id(std::string_view name) const {
    auto it = vault_names_.find(std::string(name));
    if (it == vault_names_.end()) return std::nullopt;
    return it->second;
}

// Answers from the recorded ids, not from the open vaults, so an id returned here may belong to a
// vault that is not open.
std::optional<std::string> VaultManager::stored_unified_vault_id() const {
    auto it = internal_vault_ids_.find(std::string(kPersonalVaultName));
    if (it == internal_vault_ids_.end()) return std::nullopt;
    return it->second;
}

bool VaultManager::is_vault_unlocked(std::string_view vault_id) const {
    auto it = vaults_.find(std::string(vault_id));
    // Being in the map is not enough, because lock() leaves the entry there without its master
    // key.
    return it != vaults_.end() && it->second->master_key.has_value();
}

std::vector<std::string> VaultManager::open_vault_ids() const {
    std::vector<std::string> ids;
    ids.reserve(vaults_.size());
    for (const auto& [id, vault] : vaults_) ids.push_back(id);
    return ids;
}

OpenVault* VaultManager::open_vault(std::string_view vault_id) {
    auto it = vaults_.find(std::string(vault_id));
    return it == vaults_.end() ? nullptr : it->second.get();
}

Result<OpenVault*> VaultManager::find_open(std::string_view vault_id) {
    // The open vaults are asked first, so an old failure in unopened_ cannot hide a vault that has
    // been opened since.
    if (OpenVault* v = open_vault(vault_id)) return v;
    // A recorded vault whose file is damaged is not missing: its items are asked for by the
    // sentence that says so, not "Vault not found".
    if (auto why = unopened_.find(std::string(vault_id));
        why != unopened_.end() && errors::is(why->second, errors::Code::damaged_vault))
        return why->second;
    return errors::vault_not_found(vault_id);
}

std::int64_t VaultManager::now_seconds() const {
    const auto since = clock_->system_now().time_since_epoch();
    // A clock set before 1970 gives 0 instead of a negative time, and fractions are dropped: 1.9
    // seconds gives 1.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Result<std::shared_ptr<DbDatabase>> VaultManager::connect_vault_database(
    const std::filesystem::path& path, const std::optional<std::string>& url,
    const std::optional<std::string>& token) const {
    // Both url and token are needed for a remote connection; with either missing, the local path
    // is opened. `path` is not used for a remote one, which is why VaultInternals::connect_remote
    // can pass an empty path.
    if (!url || !token) return local_opener_ ? local_opener_(path) : sqlite_database(path);
    QLOG_INFO(kTarget, "Creating remote database connection: {}", *url);
    if (!remote_connector_)
        return errors::sync(
            "Failed to connect to Turso: no cloud database client is available in this build");
    return remote_connector_(*url, *token);
}

// The id is taken by value so that it lives in the coroutine's frame while the blocking work,
// which captures it by reference, runs. Null is returned without reading when no identity secret
// is set.
asio::awaitable<std::shared_ptr<VaultCache>> VaultManager::read_vault_cache(std::string vault_id) const {
    if (!identity_secret_) co_return nullptr;
    const crypto::Shielded& secret = *identity_secret_;
    co_return co_await runtime::run_blocking([&] { return load_vault_cache(data_dir_, secret, vault_id); });
}

// Holding the shared pointer by value keeps the cache alive during the save even if other holders
// release it. `change` is a reference: it must live until the awaitable finishes, and it is moved
// from unless the cache is null.
asio::awaitable<void> VaultManager::save_cache(std::shared_ptr<VaultCache> cache,
                                               VaultCache::Change& change) {
    if (!cache) co_return;
    co_await runtime::run_blocking([&] { cache->save(std::move(change)); });
}

// The saver receives the manager itself, which must therefore stay alive until the awaitable
// completes.
asio::awaitable<Status> VaultManager::save_identity() {
    // The identity writes its file (the one writer of "vault_identity.json"); a store without one
    // has nothing to record.
    if (identity_saver_) co_return co_await identity_saver_(*this);
    co_return ok_status();
}

}  // namespace quorv::vault
