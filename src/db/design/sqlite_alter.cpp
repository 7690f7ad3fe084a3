// Changing a SQLite table. SQLite alters a table only by renaming it or a column, adding a column
// at the end and dropping one; indexes and triggers are dropped and created on their own. Any
// other change rebuilds the table: a new table under a temporary name, the data copied across, the
// old table dropped and the new one renamed, with foreign-key enforcement off meanwhile.
#include <cstddef>

#include "db/design/alter_parts.hpp"
#include "db/design/alter_table.hpp"
#include "db/design/column_sql.hpp"
#include "db/design/compare.hpp"
#include "db/design/create_table.hpp"
#include "db/design/key_sql.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db::design {

namespace {

constexpr Engine kSqlite = Engine::sqlite;

std::string q(std::string_view name) {
    return quote_sql_ident(kSqlite, name);
}

// Order is ignored, so merely reordered items do not force a rebuild. The sizes are compared first
// because the scan runs from old to new only and would not notice an added item.
template <class Item>
bool matched_both_ways(const std::vector<Item>& old_items, const std::vector<Item>& new_items) {
    if (old_items.size() != new_items.size()) return false;
    for (const Item& old_item : old_items) {
        bool found = false;
        for (const Item& new_item : new_items)
            if (same_item(old_item, new_item)) found = true;
        if (!found) return false;
    }
    return true;
}

// The unique constraints, which only a rebuild can add or remove.
std::vector<IndexDef> unique_constraints(const TableDesign& design) {
    std::vector<IndexDef> out;
    for (const IndexDef& index : design.indexes)
        if (index_inside_table(kSqlite, index)) out.push_back(index);
    return out;
}

// Each false sends the change to rebuild_statements. The table's name, ordinary indexes and
// triggers are not examined, since simple_statements can change those itself.
bool simple_path(const TableDesign& o, const TableDesign& n) {
    std::vector<std::string> originals;
    bool added_seen = false;
    for (const ColumnDef& column : n.columns) {
        if (!column.original) {
            // SQLite's ADD COLUMN refuses a stored generated column.
            if (column.generated && column.generatedStored) return false;
            added_seen = true;
            continue;
        }
        // ADD COLUMN appends at the end, so an existing column after an added one cannot be
        // reached that way: the order a, new, b fails at b.
        if (added_seen) return false;
        const std::optional<std::size_t> paired = paired_column(o.columns, column.original);
        if (!paired || !same_column_definition(o.columns[*paired], column)) return false;
        originals.push_back(*column.original);
    }
    // Lists the surviving columns in their old order, each once. From a, b, c to c, a, originals
    // is c, a but kept is a, c, so a rebuild follows; dropping only b gives a, c in both and
    // passes.
    std::vector<std::string> kept;
    for (const ColumnDef& column : o.columns)
        for (const std::string& original : originals)
            if (original == column.name) {
                kept.push_back(column.name);
                break;
            }
    if (kept != originals) return false;
    // Compared by name, so renaming a key column also leads to a rebuild.
    if (o.primaryKey != n.primaryKey) return false;
    return matched_both_ways(o.foreignKeys, n.foreignKeys) && matched_both_ways(o.checks, n.checks) &&
           matched_both_ways(unique_constraints(o), unique_constraints(n));
}

// `current` is the table's name in the database before the change, which may differ from the new
// design's name.
EditPreview simple_statements(const TableDesign& o, const TableDesign& n, const std::string& current) {
    EditPreview preview;
    preview.transactional = true;
    std::vector<std::string>& out = preview.statements;
    // The rename goes first, because all later statements address the table by its new name.
    if (current != n.name) out.push_back("ALTER TABLE " + q(current) + " RENAME TO " + q(n.name));
    const std::string table = q(n.name);
    for (const ColumnDef& column : o.columns)
        if (!column_kept(n.columns, column.name))
            out.push_back("ALTER TABLE " + table + " DROP COLUMN " + q(column.name));
    for (const ColumnDef& column : n.columns) {
        if (!column.original)
            out.push_back("ALTER TABLE " + table + " ADD COLUMN " +
                          column_definition_sql(kSqlite, n.name, column, false));
        else if (*column.original != column.name)
            out.push_back("ALTER TABLE " + table + " RENAME COLUMN " + q(*column.original) + " TO " +
                          q(column.name));
    }
    // Removals come before creations, so a new index can take a name that a removed one held.
    for (const IndexDef* index : removed_items(o.indexes, n.indexes))
        if (!index_inside_table(kSqlite, *index))
            out.push_back(drop_index_sql(kSqlite, n, index->constraint, index->name));
    for (const IndexDef* index : created_items(o.indexes, n.indexes))
        if (!index_inside_table(kSqlite, *index)) out.push_back(index_sql(kSqlite, n, *index));
    for (const TriggerDef* trigger : removed_items(o.triggers, n.triggers))
        out.push_back("DROP TRIGGER " + q(trigger->name));
    // A trigger whose statement text is empty is left out of the list.
    for (const TriggerDef* trigger : created_items(o.triggers, n.triggers))
        if (std::string text = trigger_statement(*trigger); !text.empty()) out.push_back(std::move(text));
    return preview;
}

EditPreview rebuild_statements(const TableDesign& o, const TableDesign& n, const std::string& current) {
    const std::string temporary = "_quorv_new_" + n.name;
    TableDesign copy = n;
    copy.name = temporary;
    copy.originalName.reset();
    // Only the unique constraints belong in the new table's own text. Index names are unique
    // within a SQLite database and the old table still holds them, so the other indexes wait until
    // it is dropped. Triggers wait too, so none fires during the copy.
    copy.indexes = unique_constraints(n);
    copy.triggers.clear();
    // The copy passes validation: its columns and key are the new design's, which passed it.
    Result<EditPreview> created = create_table_sql(kSqlite, copy);

    std::string into;
    std::string from;
    for (const ColumnDef& column : n.columns) {
        // SQLite does not accept values for a generated column, and an added column has no old
        // data to read.
        if (column.generated || !column.original) continue;
        const std::optional<std::size_t> paired = paired_column(o.columns, column.original);
        if (!paired || o.columns[*paired].generated) continue;
        if (!into.empty()) {
            into += ", ";
            from += ", ";
        }
        // Both lists grow together, so positions match: a column qty renamed to amount is inserted
        // into amount and selected from qty.
        into += q(column.name);
        from += q(*column.original);
    }

    EditPreview preview;
    // The list brings its own BEGIN and COMMIT, so the caller must not wrap it in another
    // transaction.
    preview.transactional = false;
    std::vector<std::string>& out = preview.statements;
    out.push_back("PRAGMA foreign_keys = OFF");
    out.push_back("BEGIN");
    if (created.ok()) out.push_back(created->statements.front());
    if (!into.empty())
        out.push_back("INSERT INTO " + q(temporary) + " (" + into + ") SELECT " + from + " FROM " +
                      q(current));
    // Dropping first frees the name for the rename when the table keeps its old one.
    out.push_back("DROP TABLE " + q(current));
    out.push_back("ALTER TABLE " + q(temporary) + " RENAME TO " + q(n.name));
    for (const IndexDef& index : n.indexes)
        if (!index_inside_table(kSqlite, index)) out.push_back(index_sql(kSqlite, n, index));
    for (const TriggerDef& trigger : n.triggers)
        if (std::string text = trigger_statement(trigger); !text.empty()) out.push_back(std::move(text));
    // Placed before COMMIT, while the whole rebuild can still be rolled back.
    out.push_back(std::string(kForeignKeyCheck));
    out.push_back("COMMIT");
    out.push_back("PRAGMA foreign_keys = ON");
    return preview;
}

}  // namespace

EditPreview sqlite_alter_sql(const TableDesign& o, const TableDesign& n, const std::string& current) {
    if (simple_path(o, n)) return simple_statements(o, n, current);
    return rebuild_statements(o, n, current);
}

}  // namespace quorv::db::design
