/*
 * Keeps the table of open entries and settles what becomes of a session's connection when its last
 * owner goes. The table functions take no lock and close nothing: an entry that is replaced or
 * taken out is handed to the caller, who can then close it outside the registry's lock.
 */
#include "db/registry/registry.hpp"

#include <utility>

namespace quorv::db {

// The body runs before the members are destroyed, so discard() still reaches the connection; the
// inner pointer is null when that was dropped earlier.
SessionConn::~SessionConn() {
    if (!ended_on_server && !entry_closed) return;
    // Nobody else holds the session any more, so its lock is free.
    try {
        if (auto held = conn.try_lock(); held && **held) (**held)->discard();
    } catch (...) {
        (void)0;  // a lock that cannot be taken: the connection goes back to its pool unmarked
    }
}

Result<std::shared_ptr<OpenDatabase>> lookup_sql_database(const DbRegistry& registry, std::string_view id) {
    auto found = registry.entries.find(std::string(id));
    if (found == registry.entries.end()) return make_error(Errc::not_found, std::string(kNotConnected));
    // The copied pointer is a second owner, so the entry outlives its removal from the table while
    // a caller uses it.
    if (const auto* sql = std::get_if<std::shared_ptr<OpenDatabase>>(&found->second)) return *sql;
    return make_error(Errc::invalid_argument, std::string(kIsRedis));
}

Result<std::shared_ptr<RedisDatabase>> lookup_redis_database(const DbRegistry& registry,
                                                             std::string_view id) {
    auto found = registry.entries.find(std::string(id));
    if (found == registry.entries.end()) return make_error(Errc::not_found, std::string(kNotConnected));
    if (const auto* redis = std::get_if<std::shared_ptr<RedisDatabase>>(&found->second)) return *redis;
    return make_error(Errc::invalid_argument, std::string(kNotRedis));
}

std::optional<DbEntry> register_database(DbRegistry& registry, const std::string& id, DbEntry entry) {
    std::optional<DbEntry> replaced;
    // Changes nothing when `id` is taken; the exchange below then swaps the entries.
    auto [at, inserted] = registry.entries.try_emplace(id, entry);
    if (!inserted) replaced = std::exchange(at->second, std::move(entry));
    return replaced;
}

std::optional<DbEntry> take_database(DbRegistry& registry, std::string_view id) {
    auto found = registry.entries.find(std::string(id));
    if (found == registry.entries.end()) return std::nullopt;
    DbEntry entry = std::move(found->second);
    registry.entries.erase(found);
    return entry;
}

std::vector<DbEntry> take_all_databases(DbRegistry& registry) {
    std::vector<DbEntry> out;
    out.reserve(registry.entries.size());
    // The table holds null pointers from here until clear().
    for (auto& [id, entry] : registry.entries) out.push_back(std::move(entry));
    registry.entries.clear();
    return out;
}

}  // namespace quorv::db
