/*
 * Keeps saved connections in the vault and mirrors them in a cache. Reads are served from the
 * cache once it is loaded. Changes go to the vault first and reach the cache only after that
 * succeeded, so a failed write leaves the cache as it was.
 */
#include "db/store/store.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "crypto/random.hpp"
#include "db/store/stored_form.hpp"
#include "text/lower_case.hpp"
#include "vault/category.hpp"

namespace quorv::db {

void DbConnectionCache::clear() noexcept {
    for (auto& [id, connection] : map_) wipe_password(connection);
    map_.clear();
    loaded_ = false;
}

// The pointer refers to the entry inside the map. It survives other insertions but not the removal
// of its entry, and a put with the same id changes what it points to.
const DbConnection* DbConnectionCache::find(std::string_view id) const {
    auto found = map_.find(std::string(id));
    return found == map_.end() ? nullptr : &found->second;
}

void DbConnectionCache::put(DbConnection connection) {
    auto [it, inserted] = map_.try_emplace(connection.id);
    // The old password is wiped before the assignment below replaces the entry that holds it.
    if (!inserted) wipe_password(it->second);
    it->second = std::move(connection);
}

void DbConnectionCache::erase(std::string_view id) noexcept {
    auto found = map_.find(std::string(id));
    if (found == map_.end()) return;
    wipe_password(found->second);
    map_.erase(found);
}

Task<std::string> databases_vault_id(vault::VaultManager& manager) {
    co_return co_await manager.internal_vault(kDatabasesVault);
}

Task<void> load_db_connections(DbConnectionCache& cache, vault::VaultManager& manager) {
    // Tested before the loaded flag, so that a cache filled earlier does not outlast the locking
    // of the vault.
    if (!manager.unlocked()) {
        cache.clear();
        co_return ok_status();
    }
    if (cache.loaded()) co_return ok_status();
    QUORV_CO_TRY(std::string vault_id, co_await databases_vault_id(manager));
    QUORV_CO_TRY(std::vector<vault::SecretMeta> listed, co_await manager.list_secrets(vault_id));
    for (const vault::SecretMeta& meta : listed) {
        Result<crypto::SecretBytes> payload = co_await manager.read_secret(vault_id, meta.id);
        if (!payload) continue;
        Result<DbConnection> connection = read_connection(payload->view());
        if (!connection) continue;
        cache.put(std::move(*connection));
    }
    // Set only after the whole list was read. If finding the vault or listing it fails, the flag
    // stays unset and the next call tries again.
    cache.set_loaded();
    co_return ok_status();
}

Task<void> save_db_connection(DbConnectionCache& cache, vault::VaultManager& manager,
                              const DbConnection& connection) {
    QUORV_CO_TRY(std::string vault_id, co_await databases_vault_id(manager));
    QUORV_CO_CHECK(co_await manager.put_secret(
        vault_id, connection.id, connection.name,
        vault::SecretCategory::custom(std::string(kConnectionCategory)), stored_payload(connection)));
    DbConnection cached = connection;
    // The route context serves the check made while saving, so the cached copy does not carry it.
    cached.routeContext.reset();
    cache.put(std::move(cached));
    co_return ok_status();
}

Task<void> delete_db_connection(DbConnectionCache& cache, vault::VaultManager& manager, std::string id) {
    QUORV_CO_CHECK(co_await load_db_connections(cache, manager));
    QUORV_CO_TRY(std::string vault_id, co_await databases_vault_id(manager));
    QUORV_CO_CHECK(co_await manager.delete_secret(vault_id, id));
    cache.erase(id);
    co_return ok_status();
}

Task<DbConnection> record_connection_use(DbConnectionCache& cache, vault::VaultManager& manager,
                                         std::string_view id, std::uint64_t now_ms) {
    QUORV_CO_CHECK(co_await load_db_connections(cache, manager));
    const DbConnection* saved = cache.find(id);
    // A locked vault leaves the cache empty without an error, so it ends here too.
    if (saved == nullptr) co_return make_error(Errc::not_found, std::string(kConnectionGone));
    // A copy, because saving replaces the very entry that saved points to.
    DbConnection used = *saved;
    used.lastUsedAt = now_ms;
    (void)co_await save_db_connection(cache, manager, used);
    co_return used;
}

std::vector<DbConnectionView> listed_connections(const DbConnectionCache& cache) {
    // Holds the lower-case name so that it is made once per connection and not in every
    // comparison. The pointers lead into the cache, which must not change until the list is built.
    struct Keyed {
        std::uint64_t used;
        std::string name;
        const DbConnection* connection;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(cache.all().size());
    for (const auto& [id, connection] : cache.all())
        keyed.push_back({connection.lastUsedAt, text::lower_case(connection.name), &connection});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The later use comes first. Connections never used share the value 0 if that is what they
        // hold, and are then ordered by name.
        if (a.used != b.used) return a.used > b.used;
        return a.name < b.name;
    });
    std::vector<DbConnectionView> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(public_connection(*k.connection));
    return out;
}

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A negative count would turn into a huge number in the unsigned cast below.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string new_connection_id() {
    return crypto::random_uuid_v4();
}

}  // namespace quorv::db
