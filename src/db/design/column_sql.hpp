// The text of one column of a table design: its type text and its whole column clause, as CREATE
// TABLE lists it and ALTER TABLE adds or redefines it. Pure text; nothing is checked.
#pragma once

#include <string>
#include <string_view>

#include "db/design/model.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// The trimmed type, then "(length,scale)" or "(length)"; a scale without a length is ignored.
std::string column_type_sql(const ColumnDef& column);

// The column clause for `engine`. `table` is the design's name as it holds it (it names SQL
// Server's default constraints, DF_<table>_<column>); `inline_key` marks SQLite's inline INTEGER
// PRIMARY KEY AUTOINCREMENT column and is false for every other caller.
std::string column_definition_sql(Engine engine, std::string_view table, const ColumnDef& column,
                                  bool inline_key);

// True when `generated` is present and not blank.
bool is_generated(const ColumnDef& column);

}  // namespace quorv::db
