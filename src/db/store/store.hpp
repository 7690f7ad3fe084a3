// The store of saved database connections: one record per connection in the internal vault
// "__databases__" (id and name of the connection, the stored form as payload), and the
// process's in-memory copy of them, filled from the vault on first use and kept in step with it by
// every save and delete. Every operation runs with the vault lock held and then the database
// state's lock, in that order; errors are the vault store's own sentences.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "db/connection.hpp"
#include "db/registry/registry.hpp"
#include "runtime/async_mutex.hpp"
#include "vault/manager.hpp"

namespace quorv::db {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kDatabasesVault = "__databases__";
// The category of a connection's record (loading reads every record, whatever its category).
inline constexpr std::string_view kConnectionCategory = "db_connection";

// The saved connections by id, once loaded from the vault. Passwords are wiped when an entry goes.
class DbConnectionCache {
  public:
    DbConnectionCache() = default;
    DbConnectionCache(const DbConnectionCache&) = delete;
    DbConnectionCache& operator=(const DbConnectionCache&) = delete;
    ~DbConnectionCache() { clear(); }

    bool loaded() const noexcept { return loaded_; }
    void set_loaded() noexcept { loaded_ = true; }
    // Empties the map (wiping passwords) and clears the loaded flag.
    void clear() noexcept;

    const DbConnection* find(std::string_view id) const;
    // Replaces the entry of `connection.id`.
    void put(DbConnection connection);
    void erase(std::string_view id) noexcept;
    const std::unordered_map<std::string, DbConnection>& all() const noexcept { return map_; }

  private:
    std::unordered_map<std::string, DbConnection> map_;
    bool loaded_ = false;
};

// What the database client keeps between commands, behind one lock: the saved connections and
// the open databases.
struct DatabaseState {
    DbConnectionCache saved;
    DbRegistry open;
};

// The application state's slot for the database state (`state.slot<DatabaseSlot>()`).
struct DatabaseSlot {
    runtime::Mutex<DatabaseState> state;
};

// The id of the "__databases__" vault, its key unwrapped; the vault is made (and recorded in the
// identity) when the identity has none.
Task<std::string> databases_vault_id(vault::VaultManager& manager);

// Fills the cache unless it is loaded. A locked vault empties the cache and loads nothing, without
// error. Records that cannot be read or do not parse are skipped silently; of two records holding
// one connection id the later listed wins.
Task<void> load_db_connections(DbConnectionCache& cache, vault::VaultManager& manager);

// Writes the connection's record (replacing one with its id) and then puts it into the cache.
Task<void> save_db_connection(DbConnectionCache& cache, vault::VaultManager& manager,
                              const DbConnection& connection);

// Loads the cache, deletes the record `id` (none is no error) and then drops the cache entry.
Task<void> delete_db_connection(DbConnectionCache& cache, vault::VaultManager& manager, std::string id);

inline constexpr std::string_view kConnectionGone = "That connection no longer exists";

// What connecting by id does first: loads the cache, finds the connection (kConnectionGone when it
// is not saved), sets its `lastUsedAt` to `now_ms` and saves it (a failed save is ignored, the
// attempt goes on), and gives a copy to connect with.
Task<DbConnection> record_connection_use(DbConnectionCache& cache, vault::VaultManager& manager,
                                         std::string_view id, std::uint64_t now_ms);

// Every cached connection in the front-end form: most recently used first, then by the lower-case
// form of the name.
std::vector<DbConnectionView> listed_connections(const DbConnectionCache& cache);

// Milliseconds since 1970 (UTC) of the system clock; 0 before 1970.
std::uint64_t now_millis();

// A fresh id: a random version-4 UUID, lower-case, hyphenated.
std::string new_connection_id();

}  // namespace quorv::db
