// The table-design command's argument record and the schema its load is given: for MySQL and
// MariaDB the schema when given, else the database (their schemas are databases); none for SQLite;
// for PostgreSQL and SQL Server the schema as given (none reads "public" or "dbo").
#pragma once

#include <optional>
#include <string>

#include "db/engine.hpp"
#include "records/traits.hpp"

namespace quorv::db {

struct TableDesignArgs {
    std::string id;  // the open connection (its saved connection's id)
    std::string database;
    std::optional<std::string> schema;  // absent and null both mean none
    std::string table;
};
BOOST_DESCRIBE_STRUCT(TableDesignArgs, (), (id, database, schema, table))

inline std::optional<std::string> design_schema(Engine engine, const TableDesignArgs& args) {
    if (engine == Engine::sqlite) return std::nullopt;
    if (is_mysql_family(engine) && !args.schema) return args.database;
    return args.schema;
}

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::TableDesignArgs> {
    static constexpr std::string_view name = "DbTableDesignArgs";
};
}  // namespace quorv::records
