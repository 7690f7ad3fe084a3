/*
 * Decides which items of an edited design still equal their loaded counterparts, so that callers
 * can leave those alone and redefine or recreate the rest. Some spellings that mean the same to
 * the database are folded before comparing; the remaining fields are compared as they stand. The
 * templates in the header reach these tests through same_item, while columns are paired separately
 * by paired_column.
 */
#include "db/design/compare.hpp"

#include "db/design/column_sql.hpp"
#include "db/design/text_util.hpp"

namespace quorv::db {

// Comparing the built type text makes VARCHAR with length 50 equal to varchar(50) written out with
// no length.
bool same_column_definition(const ColumnDef& o, const ColumnDef& n) {
    return design::ascii_iequal(column_type_sql(o), column_type_sql(n)) && o.notNull == n.notNull &&
           o.default_ == n.default_ && o.autoIncrement == n.autoIncrement &&
           o.identityAlways == n.identityAlways && o.collation == n.collation && o.unsigned_ == n.unsigned_ &&
           o.onUpdate == n.onUpdate && o.generated == n.generated && o.generatedStored == n.generatedStored;
}

namespace {

std::optional<std::string> normal_action(const std::optional<std::string>& action) {
    if (!action) return std::nullopt;
    std::string upper = design::upper_case(*action);
    // An absent action means NO ACTION in SQL, so a loaded "NO ACTION" against no action at all
    // must not cause the key to be dropped and recreated.
    if (upper == "NO ACTION") return std::nullopt;
    return upper;
}

// An absent method is not equated with any named one, so going from none to "btree" counts as a
// change.
std::optional<std::string> lower_method(const std::optional<std::string>& method) {
    if (!method) return std::nullopt;
    return design::lower_case(*method);
}

}  // namespace

bool same_foreign_key(const ForeignKeyDef& o, const ForeignKeyDef& n) {
    return o.name == n.name && o.columns == n.columns && o.refSchema == n.refSchema &&
           o.refTable == n.refTable && o.refColumns == n.refColumns &&
           normal_action(o.onDelete) == normal_action(n.onDelete) &&
           normal_action(o.onUpdate) == normal_action(n.onUpdate);
}

bool same_index(const IndexDef& o, const IndexDef& n) {
    return o.name == n.name && o.columns == n.columns && o.unique == n.unique &&
           o.constraint == n.constraint && lower_method(o.method) == lower_method(n.method) &&
           o.whereClause == n.whereClause && o.comment == n.comment;
}

bool same_check(const CheckDef& o, const CheckDef& n) {
    return o.name == n.name && o.expression == n.expression;
}

bool same_trigger(const TriggerDef& o, const TriggerDef& n) {
    return design::trim(o.definition) == design::trim(n.definition);
}

std::optional<std::size_t> paired_column(const std::vector<ColumnDef>& old_columns,
                                         const std::optional<std::string>& original) {
    if (!original) return std::nullopt;
    for (std::size_t i = 0; i < old_columns.size(); ++i)
        if (old_columns[i].name == *original) return i;
    return std::nullopt;
}

// Looks at `original` and not at the current name, so a renamed column still counts as kept.
bool column_kept(const std::vector<ColumnDef>& new_columns, const std::string& name) {
    for (const ColumnDef& column : new_columns)
        if (column.original && *column.original == name) return true;
    return false;
}

}  // namespace quorv::db
