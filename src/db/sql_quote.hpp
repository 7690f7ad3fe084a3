// Writing names and values into SQL text the same way in every statement the database client
// builds: quoted identifiers, string literals, qualified names, dump value literals, the ordering
// and paging tail of a table query, and the clause texts of sort keys, index columns and checks.
// Pure and infallible: nothing is parsed or validated; callers pass names and expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/design_items.hpp"
#include "db/engine.hpp"
#include "db/sort_key.hpp"

namespace quorv::db {

// The name between the engine's identifier quotes ("..." for PostgreSQL, SQLite and Redis,
// `...` for MySQL and MariaDB, [...] for SQL Server), its closing quote doubled inside.
std::string quote_sql_ident(Engine engine, std::string_view name);

// "NULL" for no value; otherwise the text as a string literal ('...', N'...' for SQL Server),
// apostrophes doubled and, for MySQL and MariaDB, backslashes doubled first.
std::string quote_sql_literal(Engine engine, std::optional<std::string_view> value);

// The text that names an object to SQL Server's sp_rename: the parts joined with dots, each in
// brackets (a closing bracket doubled) when any part holds a dot, a bracket or white space.
std::string mssql_rename_path(const std::vector<std::string>& parts);

// schema.name, both quoted; the name alone when the schema is absent or empty.
std::string quote_qualified_name(Engine engine, std::optional<std::string_view> schema,
                                 std::string_view name);

// One value of an SQL dump, from the cell as a dump reads it (the server's own bytes,
// fetch_raw_rows) and the type of its column; for SQLite the type is the value's own storage class
// (typeof). NULL for no value. Otherwise, by engine:
// - MySQL/MariaDB: a binary column's value (blob, binary, bit, geometry) as a hexadecimal literal
//   of its bytes (X'' when empty), whatever they look like; a text as quote_sql_literal (a text
//   whose bytes are not UTF-8 as its bytes' literal too);
// - PostgreSQL: every value in its text form as quote_sql_literal, and a text whose bytes are not
//   UTF-8 as an E'...' literal with \xHH escapes;
// - SQLite: a blob ("0x" text) as X'...', an integer or a real bare, a text as quote_sql_literal
//   or, when it holds a NUL or a carriage return or is not UTF-8, CAST(X'...' AS TEXT);
// - SQL Server: a binary column's "0x..." value bare, everything else as quote_sql_literal.
std::string dump_value_literal(Engine engine, std::string_view type_name,
                               std::optional<std::string_view> value);

// The base query followed by its ORDER BY (when there is an order, or always for SQL Server) and
// its paging (LIMIT ... OFFSET ..., or OFFSET ... ROWS FETCH NEXT ... ROWS ONLY).
std::string order_by_clause(Engine engine, std::string_view base_query, std::optional<std::string_view> order,
                            std::uint64_t limit, std::uint64_t offset);

std::string sort_key_sql(Engine engine, const SortKey& key);
std::string index_column_sql(Engine engine, const IndexColumn& column);
std::string check_constraint_sql(Engine engine, const CheckDef& check);

}  // namespace quorv::db
