// Reading the parts of a SQLite table's design that the engine keeps only in the CREATE texts it
// stores: the declared type's length and scale, the AUTOINCREMENT keyword, the expressions of
// generated columns, CHECK constraints and the condition of a partial index. Keywords are found
// regardless of ASCII letter case. Nothing here fails: a text that cannot be read gives no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/design_items.hpp"

namespace quorv::db {

struct SqliteType {
    std::string name;
    std::optional<std::uint32_t> length;
    std::optional<std::uint32_t> scale;
    bool operator==(const SqliteType&) const = default;
};

// The declared type lower-cased (full Unicode lower-casing) and trimmed; "name(length, scale)"
// gives both numbers (unsigned 32-bit decimals, one "+" allowed, anything else none) and the name
// before the parenthesis; text after the ")" is dropped.
SqliteType split_sqlite_type(std::string_view declared);

// The word AUTOINCREMENT anywhere in the text, any letter case.
bool has_autoincrement(std::string_view create_sql);

// The text strictly inside the parentheses that open at `position` (which holds "("), skipping
// quoted runs ('...', "..." and `...`, a doubled quote closing and reopening the run); nothing when
// the text ends first.
std::optional<std::string> paren_body(std::string_view text, std::size_t position);

// The expression of the generated column `column` (ASCII letter case ignored) in CREATE TABLE
// text: the column's definition is the item of the table's parenthesised list whose first token
// names it (quoted names unquoted), and its expression the parenthesised text after a top-level AS
// (GENERATED ALWAYS AS (...) or the short AS (...)), trimmed. Nothing when the column has no such
// definition or its parentheses do not close. Quoted text and comments are stepped over, so
// parenthesised types and commas inside literals do not mislead it.
std::optional<std::string> sqlite_generated_expression(std::string_view create_sql, std::string_view column);

// The CHECK constraints of CREATE TABLE text, in text order: each word CHECK that stands outside
// quoted text and comments, is not preceded by an ASCII letter or digit and is followed (white
// space and comments skipped) by a parenthesised condition. One named by CONSTRAINT <name> keeps
// that name (quotes stripped, a name holding white space is no name); the others are named
// check_<n>, n counting every check found so far, this one included.
std::vector<CheckDef> sqlite_check_constraints(std::string_view create_sql);

// The condition of a partial index: the text after the last " WHERE " (one blank each side, any
// letter case) of its CREATE INDEX text, trimmed; nothing without one.
std::optional<std::string> sqlite_index_where_clause(std::string_view create_index_sql);

// The key parts of CREATE INDEX text, in order: the items of its first parenthesised list as
// written (comments and white space around them left out), a last word ASC or DESC (any case)
// dropped. Empty when the list does not close.
std::vector<std::string> sqlite_index_parts(std::string_view create_index_sql);

}  // namespace quorv::db
