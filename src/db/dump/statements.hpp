// The texts of an SQL dump, by engine: the header, the session settings, the statement terminator,
// definitions (with DELIMITER lines for MySQL and MariaDB), the INSERT of a batch of rows, foreign
// keys as ALTER TABLE, the sequence reset of PostgreSQL and SQL Server's IDENTITY_INSERT lines.
// Pure functions of their input.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/dump/table_source.hpp"
#include "db/engine.hpp"
#include "db/result.hpp"

namespace quorv::db {

// The names, each quoted, joined by a comma and a space.
std::string quoted_name_list(Engine engine, const std::vector<std::string>& names);
// "PostgreSQL", "MySQL", "MariaDB", "SQLite", "SQL Server", "Redis".
std::string_view engine_label(Engine engine);
// A line feed, "GO" and a line feed for SQL Server; a semicolon and a line feed otherwise.
std::string_view statement_terminator(Engine engine);
// The four header lines (the last one empty), each ending in a line feed.
std::string dump_header(Engine engine, std::string_view name);
// The line that sets the session up before any statement, with its semicolon and line feed;
// nothing for SQL Server.
std::optional<std::string> dump_session_start(Engine engine);
// "PRAGMA foreign_keys = ON;" and a line feed for SQLite; nothing for the others.
std::optional<std::string> dump_session_end(Engine engine);
// A definition (trigger, view, routine): trimmed, its trailing run of semicolons removed, between
// DELIMITER lines for MySQL and MariaDB, else followed by the terminator.
std::string definition_statement(Engine engine, std::string_view text);
// One INSERT of `rows` (at most a batch) into `table`: value k is the dump literal of `types[k]`
// (empty past its end) and the row's cell; ended by the terminator. With `override_identity`
// (PostgreSQL) the values go in with OVERRIDING SYSTEM VALUE, which a GENERATED ALWAYS identity
// column needs to take the rows' own values.
std::string insert_statement(Engine engine, std::string_view table, std::string_view columns,
                             const std::vector<std::string>& types, std::span<const Row> rows,
                             bool override_identity = false);
// The same INSERT of rows whose values are literals already.
std::string insert_literals_statement(Engine engine, std::string_view table, std::string_view columns,
                                      std::span<const std::vector<std::string>> rows,
                                      bool override_identity = false);
// The dump literals of rows as a dump reads them (fetch_raw_rows): value k is dump_value_literal of
// `types[k]` (empty past its end) and the row's cell k. With `typed` (SQLite) each value was read
// as two cells, its storage class and itself, and the storage class is its type.
std::vector<std::vector<std::string>> row_literals(Engine engine, const std::vector<std::string>& types,
                                                   std::span<const Row> rows, bool typed);
// The select list that reads `columns` for a dump: the quoted names, and with `typed` each one's
// typeof() before it.
std::string dump_select_list(Engine engine, const std::vector<std::string>& columns, bool typed);
// ALTER TABLE ... ADD CONSTRAINT ... FOREIGN KEY ... REFERENCES ...; the referenced schema is the
// key's own or else `table_schema`; an action that is exactly "no action" (any letter case) is not
// written.
std::string foreign_key_statement(Engine engine, std::string_view table,
                                  const std::optional<std::string>& table_schema, const DumpForeignKey& key);
// PostgreSQL: sets the column's sequence to the column's largest value (1 for an empty table).
std::string setval_statement(Engine engine, std::string_view table, std::string_view column);
// SQL Server: SET IDENTITY_INSERT table ON or OFF.
std::string identity_insert_statement(Engine engine, std::string_view table, bool on);

}  // namespace quorv::db
