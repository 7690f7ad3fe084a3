// The row edits of a table grid as the front end sends them, and the statements they become: one
// UPDATE, INSERT or DELETE per edit, each row picked out by its primary-key cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/edit/value_literal.hpp"
#include "db/engine.hpp"
#include "records/traits.hpp"

namespace quorv::db {

inline constexpr std::string_view kUpdateNeedsValue = "An update needs at least one changed value";
inline constexpr std::string_view kNoPrimaryKey =
    "This table has no primary key, so a row cannot be picked out safely. Edit it with SQL instead.";

// One column value of an edit; no value is SQL NULL. Also read from [column, value].
struct EditCell {
    std::string column;
    std::optional<std::string> value;
    bool operator==(const EditCell&) const = default;
};
BOOST_DESCRIBE_STRUCT(EditCell, (), (column, value))

namespace row_edit {
struct Update {
    std::vector<EditCell> key;
    std::vector<EditCell> values;
    bool operator==(const Update&) const = default;
};
BOOST_DESCRIBE_STRUCT(Update, (), (key, values))

struct Insert {
    std::vector<EditCell> values;
    bool operator==(const Insert&) const = default;
};
BOOST_DESCRIBE_STRUCT(Insert, (), (values))

struct Delete {
    std::vector<EditCell> key;
    bool operator==(const Delete&) const = default;
};
BOOST_DESCRIBE_STRUCT(Delete, (), (key))
}  // namespace row_edit

// One pending change of one row, tagged by "kind".
struct RowEdit : records::variant_of<row_edit::Update, row_edit::Insert, row_edit::Delete> {
    using variant_of::variant_of;
};

inline bool is_insert(const RowEdit& edit) {
    return std::holds_alternative<row_edit::Insert>(edit.as_variant());
}

// The condition that picks out the row of `key` ("col" = 'v' AND "k" IS NULL ...), or kNoPrimaryKey
// for an empty key.
Result<std::string> key_where_clause(Engine engine, const std::vector<EditCell>& key,
                                     Backslashes backslashes = Backslashes::escape);

// One statement per edit, in edit order, on the table qualified by `schema` (when present and not
// empty); the first edit that cannot be built fails the whole build with its sentence.
Result<std::vector<std::string>> row_edit_sql(Engine engine, std::optional<std::string_view> schema,
                                              std::string_view table, const std::vector<RowEdit>& edits,
                                              Backslashes backslashes = Backslashes::escape);

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::EditCell> {
    static constexpr std::string_view name = "Cell";
};
template <>
struct record_traits<db::RowEdit> {
    static constexpr std::string_view name = "RowEdit";
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"update", "insert", "delete"};
    static constexpr std::string_view variant_names[] = {"Update", "Insert", "Delete"};
};
}  // namespace quorv::records
