/*
 * Builds the pieces of an SQL dump as strings and leaves writing them, and their order, to the
 * caller. Engine differences come mostly from engine_record and the quoting functions; the one
 * branch taken here is for definitions of the MySQL family. Arguments named table, and the columns
 * text of an INSERT, go into the SQL as they are, so the caller quotes them first, while single
 * column names and vectors of names come in bare and are quoted here. Reading and writing rows
 * meet in the typed flag: dump_select_list and row_literals must be given the same value.
 */
#include "db/dump/statements.hpp"

#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

// The length test comes first, so the loop can index both texts with one counter. "NO ACTION" and
// "No Action" match; "NO ACTION DEFERRABLE" is longer and does not.
bool is_no_action(std::string_view action) {
    constexpr std::string_view kNoAction = "no action";
    if (action.size() != kNoAction.size()) return false;
    for (std::size_t i = 0; i < action.size(); ++i)
        if (text::ascii_lower(action[i]) != kNoAction[i]) return false;
    return true;
}

}  // namespace

// An empty list gives an empty string, which callers have to rule out where SQL needs at least one
// name.
std::string quoted_name_list(Engine engine, const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += quote_sql_ident(engine, name);
    }
    return out;
}

std::string_view engine_label(Engine engine) {
    return engine_record(engine).product;
}

std::string_view statement_terminator(Engine engine) {
    return engine_record(engine).statement_terminator;
}

std::string dump_header(Engine engine, std::string_view name) {
    std::string out = "-- Quorv backup of ";
    out += engine_label(engine);
    out += ' ';
    out += name;
    out +=
        "\n-- Tables, rows, indexes, keys, triggers, views and routines. Not included:\n"
        "-- extensions, custom types, grants, and server settings.\n\n";
    return out;
}

std::optional<std::string> dump_session_start(Engine engine) {
    const std::optional<std::string_view> start = engine_record(engine).dump_start;
    if (!start) return std::nullopt;
    return std::string(*start);
}

std::optional<std::string> dump_session_end(Engine engine) {
    const std::optional<std::string_view> end = engine_record(engine).dump_end;
    if (!end) return std::nullopt;
    return std::string(*end);
}

// Used for views, routines and triggers alike, whose bodies may hold semicolons of their own.
std::string definition_statement(Engine engine, std::string_view text) {
    // Trimming comes before the semicolons are removed, since a line feed after the last semicolon
    // would hide it. "CREATE VIEW v AS SELECT 1;\n" becomes "CREATE VIEW v AS SELECT 1", so the
    // terminator added below is not doubled.
    std::string_view body = text::trim_white_space(text);
    while (!body.empty() && body.back() == ';') body.remove_suffix(1);
    std::string out;
    // With ;; as the delimiter, the single semicolons inside a routine's BEGIN ... END do not end
    // the statement. The last line puts the plain semicolon back for whatever follows in the dump.
    if (is_mysql_family(engine)) {
        out = "DELIMITER ;;\n";
        out += body;
        out += ";;\nDELIMITER ;\n";
        return out;
    }
    out = body;
    out += statement_terminator(engine);
    return out;
}

std::string insert_statement(Engine engine, std::string_view table, std::string_view columns,
                             const std::vector<std::string>& types, std::span<const Row> rows,
                             bool override_identity) {
    // Untyped on purpose: each cell of a row is one value here, matched with types by position.
    const std::vector<std::vector<std::string>> literals = row_literals(engine, types, rows, false);
    return insert_literals_statement(engine, table, columns, literals, override_identity);
}

std::string insert_literals_statement(Engine engine, std::string_view table, std::string_view columns,
                                      std::span<const std::vector<std::string>> rows,
                                      bool override_identity) {
    // Writes one tuple per row, as in "VALUES\n  (1, 'a'),\n  (2, 'b')". Without rows nothing
    // would follow VALUES, so callers pass at least one; each row needs as many literals as
    // columns has names.
    std::string out = "INSERT INTO ";
    out += table;
    out += " (";
    out += columns;
    out += override_identity ? ") OVERRIDING SYSTEM VALUE VALUES\n  " : ") VALUES\n  ";
    bool first_row = true;
    for (const std::vector<std::string>& row : rows) {
        if (!first_row) out += ",\n  ";
        first_row = false;
        out += '(';
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0) out += ", ";
            out += row[k];
        }
        out += ')';
    }
    out += statement_terminator(engine);
    return out;
}

std::vector<std::vector<std::string>> row_literals(Engine engine, const std::vector<std::string>& types,
                                                   std::span<const Row> rows, bool typed) {
    // Gives a view into the cell, or nothing for SQL NULL. The view is valid only while rows is,
    // which covers its use within this call.
    auto view = [](const Cell& cell) {
        return cell ? std::optional<std::string_view>(*cell) : std::optional<std::string_view>();
    };
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const Row& row : rows) {
        std::vector<std::string> values;
        if (typed) {
            values.reserve(row.size() / 2);
            // Cells come in pairs, so a row of integer, 5, text, x gives two values: 5 as an
            // integer and x as text. The bound k + 1 keeps the value's index inside the row. The
            // types argument is not looked at in this branch.
            for (std::size_t k = 0; k + 1 < row.size(); k += 2) {
                const std::string_view storage = row[k] ? std::string_view(*row[k]) : std::string_view();
                values.push_back(dump_value_literal(engine, storage, view(row[k + 1])));
            }
        } else {
            values.reserve(row.size());
            for (std::size_t k = 0; k < row.size(); ++k) {
                const std::string_view type =
                    k < types.size() ? std::string_view(types[k]) : std::string_view();
                values.push_back(dump_value_literal(engine, type, view(row[k])));
            }
        }
        out.push_back(std::move(values));
    }
    return out;
}

std::string dump_select_list(Engine engine, const std::vector<std::string>& columns, bool typed) {
    std::string out;
    for (const std::string& column : columns) {
        if (!out.empty()) out += ", ";
        const std::string quoted = quote_sql_ident(engine, column);
        // For columns a and b this selects typeof(a), a, typeof(b), b, the pair order in which
        // row_literals reads the cells.
        if (typed) out += "typeof(" + quoted + "), ";
        out += quoted;
    }
    return out;
}

std::string foreign_key_statement(Engine engine, std::string_view table,
                                  const std::optional<std::string>& table_schema, const DumpForeignKey& key) {
    std::string out = "ALTER TABLE ";
    out += table;
    out += " ADD CONSTRAINT ";
    out += quote_sql_ident(engine, key.name);
    out += " FOREIGN KEY (";
    out += quoted_name_list(engine, key.columns);
    out += ") REFERENCES ";
    // Both sides are const optionals that outlive the call, so this binds to one of them without a
    // copy. A key with no schema of its own takes the table's, and if that is absent too the name
    // is written unqualified.
    const std::optional<std::string>& schema = key.refSchema ? key.refSchema : table_schema;
    out += quote_qualified_name(engine, schema ? std::optional<std::string_view>(*schema) : std::nullopt,
                                key.refTable);
    out += " (";
    out += quoted_name_list(engine, key.refColumns);
    out += ')';
    // An absent action and "no action" both leave the clause out, because NO ACTION is what SQL
    // applies by default.
    if (key.onDelete && !is_no_action(*key.onDelete)) out += " ON DELETE " + *key.onDelete;
    if (key.onUpdate && !is_no_action(*key.onUpdate)) out += " ON UPDATE " + *key.onUpdate;
    out += statement_terminator(engine);
    return out;
}

std::string setval_statement(Engine engine, std::string_view table, std::string_view column) {
    std::string out = "SELECT setval(pg_get_serial_sequence(";
    // pg_get_serial_sequence parses its first argument as an identifier, so the quoted table name
    // goes inside a string literal. Its second argument is taken as the plain column name, so that
    // one is not quoted as an identifier first. With a largest value of 41, the next value the
    // sequence hands out is 42.
    out += quote_sql_literal(engine, table);
    out += ", ";
    out += quote_sql_literal(engine, column);
    out += "), COALESCE((SELECT MAX(";
    out += quote_sql_ident(engine, column);
    out += ") FROM ";
    out += table;
    out += "), 1))";
    out += statement_terminator(engine);
    return out;
}

std::string identity_insert_statement(Engine engine, std::string_view table, bool on) {
    std::string out = "SET IDENTITY_INSERT ";
    out += table;
    out += on ? " ON" : " OFF";
    out += statement_terminator(engine);
    return out;
}

}  // namespace quorv::db
