#include "db/engine_record.hpp"

#include <array>

namespace quorv::db {

namespace {

using RecordOf = const EngineRecord& (*)() noexcept;

// One line per engine, in the order of the enumeration.
constexpr auto kEngines = std::to_array<RecordOf>({
    postgres_engine,
    mysql_engine,
    mariadb_engine,
    sqlite_engine,
    mssql_engine,
    redis_engine,
});
static_assert(kEngines.size() == engine_count, "every engine has its record");

}  // namespace

const EngineRecord& engine_record(Engine engine) noexcept {
    return kEngines[engine_index(engine)]();
}

}  // namespace quorv::db
