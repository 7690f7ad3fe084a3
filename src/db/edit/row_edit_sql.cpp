// The statements of row edits.
#include <variant>

#include "db/edit/row_edit.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace {

// The view points into the cell's own string, so it must not outlive `cell`. An empty string stays
// a value, distinct from NULL.
std::optional<std::string_view> value_of(const EditCell& cell) {
    if (!cell.value) return std::nullopt;
    return std::string_view(*cell.value);
}

// `table` arrives already quoted and is pasted in as it is, while column names and values are
// quoted here. The last branch handles Insert by elimination, so a new kind of edit would land
// there unless it gets a branch of its own.
Result<std::string> edit_statement(Engine engine, const std::string& table, const RowEdit& edit,
                                   Backslashes backslashes) {
    return std::visit(
        [&](const auto& e) -> Result<std::string> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, row_edit::Update>) {
                // With no cells the SET list would be empty, which is not valid SQL.
                if (e.values.empty())
                    return make_error(Errc::invalid_argument, std::string(kUpdateNeedsValue));
                std::string assignments;
                for (const auto& cell : e.values) {
                    if (!assignments.empty()) assignments += ", ";
                    assignments += quote_sql_ident(engine, cell.column) + " = " +
                                   edit_value_literal(engine, value_of(cell), backslashes);
                }
                // An empty key ends the build here with an error, so no UPDATE goes out without
                // its WHERE. On Postgres, the value Ann for name and the key id 7 give SET "name"
                // = 'Ann' WHERE "id" = '7'.
                QUORV_TRY(std::string where, key_where_clause(engine, e.key, backslashes));
                return "UPDATE " + table + " SET " + assignments + " WHERE " + where;
            } else if constexpr (std::is_same_v<E, row_edit::Delete>) {
                QUORV_TRY(std::string where, key_where_clause(engine, e.key, backslashes));
                return "DELETE FROM " + table + " WHERE " + where;
            } else {
                // Unlike an update, an insert may come without values: the row then takes its
                // column defaults. MySQL and MariaDB have no DEFAULT VALUES clause, hence the
                // empty lists.
                if (e.values.empty()) {
                    return "INSERT INTO " + table +
                           (is_mysql_family(engine) ? " () VALUES ()" : " DEFAULT VALUES");
                }
                std::string columns;
                std::string values;
                for (const auto& cell : e.values) {
                    // One test places the comma in both lists, which keeps the nth value under the
                    // nth column.
                    if (!columns.empty()) {
                        columns += ", ";
                        values += ", ";
                    }
                    columns += quote_sql_ident(engine, cell.column);
                    values += edit_value_literal(engine, value_of(cell), backslashes);
                }
                return "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")";
            }
        },
        edit.as_variant());
}

}  // namespace

Result<std::string> key_where_clause(Engine engine, const std::vector<EditCell>& key,
                                     Backslashes backslashes) {
    if (key.empty()) return make_error(Errc::invalid_argument, std::string(kNoPrimaryKey));
    std::string where;
    // A NULL key cell needs IS NULL, because a comparison with = NULL is never true and would
    // match no row.
    for (const auto& cell : key) {
        if (!where.empty()) where += " AND ";
        where += quote_sql_ident(engine, cell.column);
        where += cell.value ? " = " + edit_value_literal(engine, value_of(cell), backslashes) : " IS NULL";
    }
    return where;
}

Result<std::vector<std::string>> row_edit_sql(Engine engine, std::optional<std::string_view> schema,
                                              std::string_view table, const std::vector<RowEdit>& edits,
                                              Backslashes backslashes) {
    const std::string qualified = quote_qualified_name(engine, schema, table);
    std::vector<std::string> statements;
    statements.reserve(edits.size());
    // Statement i belongs to edits[i], and no edits give an empty list.
    for (const auto& edit : edits) {
        QUORV_TRY(std::string statement, edit_statement(engine, qualified, edit, backslashes));
        statements.push_back(std::move(statement));
    }
    return statements;
}

}  // namespace quorv::db
