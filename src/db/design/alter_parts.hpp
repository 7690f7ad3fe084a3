// The pieces of the ALTER TABLE generator that its engine files share.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/design/edit_preview.hpp"
#include "db/design/model.hpp"
#include "db/engine.hpp"

namespace quorv::db::design {

// The table's current name: the new design's originalName, else the old design's name.
std::string current_name(const TableDesign& old_design, const TableDesign& new_design);

// The removed columns' and then the new columns' statements (PostgreSQL, MySQL, MariaDB, SQL
// Server), appended to `out`; the refusal of a column that cannot change in place.
Status append_column_statements(Engine engine, const TableDesign& old_design, const TableDesign& new_design,
                                const std::string& table, std::vector<std::string>& out);

// SQLite: renames, added and dropped columns and the indexes and triggers in place when they
// suffice, else a rebuild of the table under a temporary name.
EditPreview sqlite_alter_sql(const TableDesign& old_design, const TableDesign& new_design,
                             const std::string& current);

}  // namespace quorv::db::design
