// The SQL editor's completion material: the tables and views of one schema, each with its column
// names in the table's column order. Read on a session whose lock the caller holds; a failing
// query fails the whole reading with its sentence (no partial map).
//
//   SQLite      the file's tables and views (not its own sqlite_ tables), then each one's
//               columns from pragma_table_info: one query per table
//   the others  INFORMATION_SCHEMA.COLUMNS of the schema (the database's name when none is
//               given: MySQL's schemas are its databases)
//
//   module db_completion:  completion.hpp
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// Table name → its column names. The reply is a JSON object of arrays.
using CompletionMap = std::map<std::string, std::vector<std::string>>;

namespace completion_sql {
// SQLite's tables and views, the engine's own left out.
std::string sqlite_tables();
// The columns of one SQLite table (the name as a string literal).
std::string sqlite_columns(std::string_view table);
// Every column of the schema `schema`, by table then column position (engines but SQLite).
std::string schema_columns(Engine engine, std::string_view schema);
}  // namespace completion_sql

// The schema looked up: `schema` when given, else `database`.
std::string completion_schema(std::string_view database, std::optional<std::string_view> schema);

boost::asio::awaitable<Result<CompletionMap>> completion_map(SqlConn& conn, Engine engine,
                                                             std::string_view database,
                                                             std::optional<std::string_view> schema);

}  // namespace quorv::db
