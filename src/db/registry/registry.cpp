#include "db/registry/registry.hpp"

#include <algorithm>
#include <utility>

namespace quorv::db {

OpenDatabase::~OpenDatabase() {
    if (conn.password) {
        std::string& text = *conn.password;
        std::fill(text.begin(), text.end(), '\0');
        text.clear();
    }
}

RedisDatabase::~RedisDatabase() {
    if (conn.password) {
        std::string& text = *conn.password;
        std::fill(text.begin(), text.end(), '\0');
        text.clear();
    }
}

Result<std::shared_ptr<OpenDatabase>> lookup_sql_database(const DbRegistry& registry, std::string_view id) {
    auto found = registry.entries.find(std::string(id));
    if (found == registry.entries.end()) return make_error(Errc::not_found, std::string(kNotConnected));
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
    for (auto& [id, entry] : registry.entries) out.push_back(std::move(entry));
    registry.entries.clear();
    return out;
}

}  // namespace quorv::db
