// The statements that turn an existing table (its design as loaded) into the edited design. Items
// are paired through `original`; an item that changed is removed and created afresh, a column is
// changed in place where the engine can (SQLite tables are rebuilt when it cannot). Either the
// whole list or one sentence; the designs are never changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/design/edit_preview.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

// The statement of a SQLite rebuild that lists the rows whose foreign keys are broken.
inline constexpr std::string_view kForeignKeyCheck = "PRAGMA foreign_key_check";

inline constexpr std::string_view kUnnamedPrimaryKey =
    "The current primary key has no name to drop it by; reload the table and try again";

// Validates the new design (create_table_sql's sentences), then builds the list: transactional on
// PostgreSQL and SQL Server, not on MySQL and MariaDB; SQLite as sqlite_alter_sql.
Result<EditPreview> alter_table_sql(Engine engine, const TableDesign& old_design,
                                    const TableDesign& new_design);

// The preview of a design: its CREATE statements without a loaded design, else alter_table_sql.
Result<EditPreview> preview_table_design(Engine engine, const std::optional<TableDesign>& old_design,
                                         const TableDesign& new_design);

// mssql_rename_path (sql_quote.hpp) names the objects of SQL Server's sp_rename.

}  // namespace quorv::db
