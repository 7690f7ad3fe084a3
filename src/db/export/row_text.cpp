// The JSON and SQL forms of one exported row.
#include <algorithm>
#include <map>

#include "db/export/export.hpp"
#include "db/sql_quote.hpp"
#include "records/json_text.hpp"

namespace quorv::db {

// The map holds views and pointers into `columns` and `row`, so no cell is copied before it is
// escaped. Columns b, a, b with the cells 1, 2, 3 give {"a":"2","b":"3"}. Names or cells without a
// counterpart are left out.
std::string json_row_object(const std::vector<ResultColumn>& columns, const Row& row) {
    std::map<std::string_view, const Cell*> members;
    const std::size_t n = std::min(columns.size(), row.size());
    for (std::size_t i = 0; i < n; ++i) members.insert_or_assign(std::string_view(columns[i].name), &row[i]);
    std::string out = "{";
    for (const auto& [name, cell] : members) {
        // The opening brace is already there, so a size above 1 means that a member came before
        // this one.
        if (out.size() > 1) out += ',';
        records::append_escaped(out, name);
        out += ':';
        if (*cell)
            records::append_escaped(out, **cell);
        else
            out += "null";
    }
    out += '}';
    return out;
}

std::string sql_insert_line(const LiteralRules& rules, std::string_view target,
                            const std::vector<ResultColumn>& columns, const Row& row, bool typed) {
    auto view = [](const Cell& cell) {
        return cell ? std::optional<std::string_view>(*cell) : std::optional<std::string_view>();
    };
    std::string out = "INSERT INTO ";
    out += target;
    out += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_sql_ident(rules.engine, columns[i].name);
    }
    out += ") VALUES (";
    const std::size_t step = typed ? 2 : 1;
    // `i` walks the cells and `k` the values. Adding to `i` instead of subtracting from the size
    // keeps an empty row from wrapping around, and a typed row of 5 cells stops after the pairs at
    // 0 and 2.
    for (std::size_t i = 0, k = 0; i + step - 1 < row.size(); i += step, ++k) {
        if (k > 0) out += ", ";
        if (typed) {
            const std::string_view storage = row[i] ? std::string_view(*row[i]) : std::string_view();
            out += sql_value_literal(rules, storage, view(row[i + 1]));
        } else {
            // A cell beyond the last column gets an empty type name instead of a read past the
            // end.
            const std::string_view type = k < columns.size() ? std::string_view(columns[k].typeName) : "";
            out += sql_value_literal(rules, type, view(row[i]));
        }
    }
    out += ");\n";
    return out;
}

}  // namespace quorv::db
