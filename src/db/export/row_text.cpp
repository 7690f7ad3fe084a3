// The JSON and SQL forms of one exported row.
#include <algorithm>
#include <map>

#include "db/export/export.hpp"
#include "db/sql_quote.hpp"
#include "records/json_text.hpp"

namespace quorv::db {

std::string json_row_object(const std::vector<ResultColumn>& columns, const Row& row) {
    std::map<std::string_view, const Cell*> members;
    const std::size_t n = std::min(columns.size(), row.size());
    for (std::size_t i = 0; i < n; ++i) members.insert_or_assign(std::string_view(columns[i].name), &row[i]);
    std::string out = "{";
    for (const auto& [name, cell] : members) {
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

std::string sql_insert_line(Engine engine, std::string_view target, const std::vector<ResultColumn>& columns,
                            const Row& row) {
    std::string out = "INSERT INTO ";
    out += target;
    out += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_sql_ident(engine, columns[i].name);
    }
    out += ") VALUES (";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ", ";
        out += row[i] ? quote_sql_literal(engine, std::string_view(*row[i])) : std::string("NULL");
    }
    out += ");\n";
    return out;
}

}  // namespace quorv::db
