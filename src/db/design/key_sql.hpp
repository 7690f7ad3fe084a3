// The parts of a table design other than its columns: the primary-key and foreign-key clauses, the
// statements that create and remove one index or unique constraint, and the statement that sets,
// changes or removes the comment of a table or one of its columns. Pure text; nothing is checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/design/model.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// "CONSTRAINT <name> PRIMARY KEY (...)" with a key name on PostgreSQL and SQL Server, else
// "PRIMARY KEY (...)".
std::string primary_key_sql(Engine engine, const TableDesign& design);

// "CONSTRAINT <name> FOREIGN KEY (...) REFERENCES <table> (...)" with ON DELETE / ON UPDATE for
// every action but NO ACTION.
std::string foreign_key_sql(Engine engine, const ForeignKeyDef& key);

// A unique constraint of SQLite, which lives inside its table's CREATE TABLE text (its automatic
// index is the engine's own and cannot be created by name).
bool index_inside_table(Engine engine, const IndexDef& index);

// "UNIQUE (...)", the clause of such a constraint inside CREATE TABLE.
std::string unique_clause_sql(Engine engine, const IndexDef& index);

// The statement that creates `index` on the design's table (a unique constraint through ALTER TABLE
// on PostgreSQL and SQL Server; never called for one inside its table).
std::string index_sql(Engine engine, const TableDesign& design, const IndexDef& index);

// The statement that removes the index (or, with `constraint`, the unique constraint) `name`.
std::string drop_index_sql(Engine engine, const TableDesign& design, bool constraint, std::string_view name);

// The statement that turns the comment `old_comment` of the table (no `column`) or of one column
// into `new_comment` (an absent or empty one removes it); nothing when nothing changes or the
// engine writes comments inside its definitions (MySQL, MariaDB) or has none (SQLite).
std::optional<std::string> column_comment_sql(Engine engine, const TableDesign& design,
                                              const std::optional<std::string>& column,
                                              const std::optional<std::string>& old_comment,
                                              const std::optional<std::string>& new_comment);

// An action to write after ON DELETE / ON UPDATE: present, not empty and not NO ACTION in any
// ASCII case.
bool writes_action(const std::optional<std::string>& action);

// A list of names, each quoted for the engine, joined with ", ".
std::string quoted_list(Engine engine, const std::vector<std::string>& names);

}  // namespace quorv::db
