// The statements that create a table from its design: the design is checked first, then CREATE
// TABLE with its columns, keys, checks and (MySQL, MariaDB) table options, one statement per index,
// the comment statements and the trigger definitions.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/design/edit_preview.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// Nothing when the design may be built; otherwise the sentence of its first fault ("The table needs
// a name", "A table needs at least one field", "Every field needs a name", "Field "x" needs a type",
// "There are two fields named "x"", "The primary key names "x", which is not a field"). A SQLite
// column needs no type: SQLite keeps a column without a declared type.
std::optional<std::string> validate_table_design(Engine engine, const TableDesign& design);

// The statements, transactional except on MySQL and MariaDB; the validation's sentence (kind
// invalid_argument) for a design that fails it. Redis has no tables: refused with kNoTablesOnRedis.
Result<EditPreview> create_table_sql(Engine engine, const TableDesign& design);

inline constexpr std::string_view kNoTablesOnRedis = "Redis has no tables to design";

// The first column named exactly `name`, if any.
const ColumnDef* find_column(const TableDesign& design, std::string_view name);

// A trigger definition as it is run: without white space at its ends.
std::string trigger_statement(const TriggerDef& trigger);

}  // namespace quorv::db
