// When an item of an edited design counts as unchanged against the item of the loaded design it is
// paired with (through `original`), and the pairing itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "db/design/model.hpp"

namespace quorv::db {

// Type text (ASCII case ignored), nullability, default, identity, collation, unsigned, on-update
// expression and generation; not the name, original, comment or default constraint.
bool same_column_definition(const ColumnDef& old_column, const ColumnDef& new_column);
// Name, columns, referenced table and columns, and both actions (upper-cased, NO ACTION as none).
bool same_foreign_key(const ForeignKeyDef& old_key, const ForeignKeyDef& new_key);
// Name, columns, unique, constraint, method (lower-cased), condition and comment.
bool same_index(const IndexDef& old_index, const IndexDef& new_index);
bool same_check(const CheckDef& old_check, const CheckDef& new_check);
// The definitions without white space at their ends.
bool same_trigger(const TriggerDef& old_trigger, const TriggerDef& new_trigger);

inline bool same_item(const ForeignKeyDef& a, const ForeignKeyDef& b) {
    return same_foreign_key(a, b);
}
inline bool same_item(const IndexDef& a, const IndexDef& b) {
    return same_index(a, b);
}
inline bool same_item(const CheckDef& a, const CheckDef& b) {
    return same_check(a, b);
}
inline bool same_item(const TriggerDef& a, const TriggerDef& b) {
    return same_trigger(a, b);
}

// An old item is unchanged when a new item names it in `original` and passes its kind's test; a
// new item is kept when it is paired that way with an old item it passes the test against.
template <class Item>
bool kept_old(const Item& old_item, const std::vector<Item>& new_items) {
    for (const Item& item : new_items)
        if (item.original && *item.original == old_item.name && same_item(old_item, item)) return true;
    return false;
}
template <class Item>
bool kept_new(const Item& new_item, const std::vector<Item>& old_items) {
    if (!new_item.original) return false;
    for (const Item& item : old_items)
        if (item.name == *new_item.original && same_item(item, new_item)) return true;
    return false;
}

// The old items to remove (in old order) and the new items to create (in new order).
template <class Item>
std::vector<const Item*> removed_items(const std::vector<Item>& old_items,
                                       const std::vector<Item>& new_items) {
    std::vector<const Item*> out;
    for (const Item& item : old_items)
        if (!kept_old(item, new_items)) out.push_back(&item);
    return out;
}
template <class Item>
std::vector<const Item*> created_items(const std::vector<Item>& old_items,
                                       const std::vector<Item>& new_items) {
    std::vector<const Item*> out;
    for (const Item& item : new_items)
        if (!kept_new(item, old_items)) out.push_back(&item);
    return out;
}

// The index in `old_columns` of the first column named exactly `original`, if any.
std::optional<std::size_t> paired_column(const std::vector<ColumnDef>& old_columns,
                                         const std::optional<std::string>& original);
// True when some column of `new_columns` names `name` in its `original`.
bool column_kept(const std::vector<ColumnDef>& new_columns, const std::string& name);

}  // namespace quorv::db
