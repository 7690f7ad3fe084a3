/*
 * Collects catalogue rows into the lists of a table design. Rows of an index or foreign key are
 * grouped by name: a lookup returns the entry already in the list or appends a new one, and the
 * caller then adds to it. Triggers and checks are taken one per row. The numbers inside a type's
 * parentheses are parsed here too, apart from the rows.
 */
#include "db/design_load/read_steps.hpp"

#include <algorithm>
#include <limits>

#include "text/utf8.hpp"

namespace quorv::db {

// The returned reference points into the vector, so use it before another index is added. `make`
// runs only when the name is missing.
IndexDef& index_named(std::vector<IndexDef>& indexes, std::string_view name,
                      const std::function<IndexDef()>& make) {
    auto found = std::find_if(indexes.begin(), indexes.end(),
                              [name](const IndexDef& index) { return index.name == name; });
    if (found != indexes.end()) return *found;
    return indexes.emplace_back(make());
}

ForeignKeyDef& foreign_key_named(std::vector<ForeignKeyDef>& keys, std::string_view name,
                                 const std::function<ForeignKeyDef()>& make) {
    auto found =
        std::find_if(keys.begin(), keys.end(), [name](const ForeignKeyDef& key) { return key.name == name; });
    if (found != keys.end()) return *found;
    return keys.emplace_back(make());
}

void read_foreign_key_rows(
    std::vector<ForeignKeyDef>& keys, const std::vector<IntrospectionRow>& rows,
    const std::function<std::optional<std::string>(std::optional<std::string>)>& action) {
    for (const auto& row : rows) {
        const std::string name = row_text_or_empty(row, "name");
        // The first row of a key fills in its name, target table and rules; for later rows of that
        // name only the two column lists grow.
        ForeignKeyDef& key = foreign_key_named(keys, name, [&] {
            ForeignKeyDef made;
            made.name = name;
            made.refSchema = row_text(row, "ref_schema");
            made.refTable = row_text_or_empty(row, "ref_table");
            made.onUpdate = action(row_text(row, "upd"));
            made.onDelete = action(row_text(row, "del"));
            return made;
        });
        // Both lists grow once per row, so entries at the same place in them belong together. An
        // absent text is kept as an empty one to hold that pairing.
        key.columns.push_back(row_text_or_empty(row, "col"));
        key.refColumns.push_back(row_text_or_empty(row, "ref_col"));
    }
}

void read_trigger_rows(std::vector<TriggerDef>& triggers, const std::vector<IntrospectionRow>& rows,
                       std::string_view definition) {
    for (const auto& row : rows)
        triggers.push_back(
            {std::nullopt, row_text_or_empty(row, "name"), row_text_or_empty(row, definition)});
}

void read_check_rows(std::vector<CheckDef>& checks, const std::vector<IntrospectionRow>& rows,
                     const std::function<std::string(std::string)>& expression) {
    for (const auto& row : rows)
        checks.push_back(
            {std::nullopt, row_text_or_empty(row, "name"), expression(row_text_or_empty(row, "def"))});
}

namespace {

std::optional<std::uint32_t> type_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing: "4294967295" passes,
        // "4294967296" gives none.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

TypeSize type_size(std::string_view inside) {
    TypeSize size;
    const auto comma = inside.find(',');
    size.length = type_number(text::trim_white_space(inside.substr(0, comma)));
    // Without a comma the whole text was the length and the scale stays none. "10,2" gives 10 and
    // 2; a third item would be cut off at the next comma.
    if (comma != std::string_view::npos) {
        const std::string_view after = inside.substr(comma + 1);
        size.scale = type_number(text::trim_white_space(after.substr(0, after.find(','))));
    }
    return size;
}

}  // namespace quorv::db
