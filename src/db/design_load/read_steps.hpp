// What the engines' design readers share when they turn catalogue rows into a design: the index or
// foreign key of a given name among those read so far (rows come one per column, a name's rows
// together), the triggers and checks of a query's rows, and the numbers inside a type's
// parentheses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog/rows.hpp"
#include "db/design/model.hpp"

namespace quorv::db {

// The index named `name` in `indexes`; when there is none, the one `make` gives, added at the end.
IndexDef& index_named(std::vector<IndexDef>& indexes, std::string_view name,
                      const std::function<IndexDef()>& make);

// The foreign key named `name` in `keys`; when there is none, the one `make` gives, added at the end.
ForeignKeyDef& foreign_key_named(std::vector<ForeignKeyDef>& keys, std::string_view name,
                                 const std::function<ForeignKeyDef()>& make);

// Foreign keys from one row per column, the rows of a key together: its "name", "ref_schema",
// "ref_table", the update and delete rules "upd" and "del" as `action` names them, and each row's
// "col" and "ref_col".
void read_foreign_key_rows(
    std::vector<ForeignKeyDef>& keys, const std::vector<IntrospectionRow>& rows,
    const std::function<std::optional<std::string>(std::optional<std::string>)>& action);

// One trigger a row, in row order: its "name" and the text under `definition`.
void read_trigger_rows(std::vector<TriggerDef>& triggers, const std::vector<IntrospectionRow>& rows,
                       std::string_view definition);

// One check a row, in row order: its "name" and the expression `expression` makes of its "def".
void read_check_rows(std::vector<CheckDef>& checks, const std::vector<IntrospectionRow>& rows,
                     const std::function<std::string(std::string)>& expression);

struct TypeSize {
    std::optional<std::uint32_t> length;
    std::optional<std::uint32_t> scale;
};

// The first two items of the text inside a type's parentheses ("10", "10,2"), each trimmed: an
// optional "+" and decimal digits within 32 bits, anything else none.
TypeSize type_size(std::string_view inside);

}  // namespace quorv::db
