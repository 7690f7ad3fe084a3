/*
 * Builds a SQLite table's design as a state machine: next() gives the query of the current step,
 * and read() stores its rows and moves the step on. The two must alternate, since read()
 * interprets rows by the step alone. The CREATE text comes first because the later steps take
 * autoincrement, generated expressions and checks from it. The index list and the index texts are
 * kept as rows, and then one query runs for each index that is not the primary key's.
 */
#include "db/design_load/sqlite_design.hpp"

#include <algorithm>

#include "db/design_load/read_steps.hpp"
#include "db/design_load/sqlite_text.hpp"
#include "db/sql_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::db {
namespace {

// An expression as the index's text gives it, one pair of parentheses around all of it taken
// off (the statement builders put one back).
std::string expression_unwrapped(const std::string& part) {
    // The parentheses come off only when the first one closes at the very end. "(a + b)" has a
    // body of 5 in a part of 7 and becomes "a + b"; "(a) + (b)" has a body of 1 in a part of 9 and
    // stays whole.
    if (part.starts_with('(')) {
        std::optional<std::string> body = paren_body(part, 0);
        if (body && body->size() + 2 == part.size()) return std::string(text::trim_white_space(*body));
    }
    return part;
}

}  // namespace

// The table name is kept twice: plain for building foreign key names, and as a quoted literal for
// the queries.
SqliteDesignReader::SqliteDesignReader(std::string_view table)
    : table_(table), literal_(quote_sql_literal(Engine::sqlite, table)) {}

std::optional<DesignQuery> SqliteDesignReader::next() {
    switch (step_) {
        case Step::create_text:
            return DesignQuery{
                fill_query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = {}", {literal_})};
        case Step::columns:
            return DesignQuery{fill_query("SELECT * FROM pragma_table_xinfo({})", {literal_})};
        case Step::index_list:
            return DesignQuery{fill_query(
                R"(SELECT name, "unique" AS uniq, origin, partial FROM pragma_index_list({}))", {literal_})};
        case Step::index_texts:
            return DesignQuery{fill_query(
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = {}", {literal_})};
        case Step::index_columns: {
            // seek_index() sets this step only while `index_at_` is inside the list, so the access
            // needs no check of its own.
            const std::string name = row_text_or_empty(index_list_[index_at_], "name");
            // The filter on key leaves out the columns SQLite appends to an index to find the row.
            // The order by seqno gives the columns their place in the index, which read() relies
            // on when it matches them with the parts of the index's text.
            return DesignQuery{fill_query(
                R"(SELECT name, "desc" AS descending, cid FROM pragma_index_xinfo({}) WHERE key = 1 ORDER BY seqno)",
                {quote_sql_literal(Engine::sqlite, name)})};
        }
        case Step::foreign_keys:
            return DesignQuery{
                fill_query("SELECT * FROM pragma_foreign_key_list({}) ORDER BY id, seq", {literal_})};
        case Step::triggers:
            return DesignQuery{fill_query(
                "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = {} ORDER BY name",
                {literal_})};
        case Step::done:
            break;
    }
    return std::nullopt;
}

void SqliteDesignReader::read(const std::vector<IntrospectionRow>& rows) {
    switch (step_) {
        case Step::create_text:
            // With no row the text is empty, and the later steps then find no autoincrement, no
            // checks and no generated expressions in it.
            create_sql_ = rows.empty() ? std::string() : row_text_or_empty(rows.front(), "sql");
            step_ = Step::columns;
            break;
        case Step::columns:
            read_columns(rows);
            step_ = Step::index_list;
            break;
        case Step::index_list:
            index_list_ = rows;
            step_ = Step::index_texts;
            break;
        case Step::index_texts:
            index_texts_ = rows;
            index_at_ = 0;
            seek_index();
            break;
        case Step::index_columns: {
            const IntrospectionRow& listed = index_list_[index_at_];
            IndexDef index;
            index.name = row_text_or_empty(listed, "name");
            index.columns = index_columns_from_rows(rows);
            index.unique = row_text(listed, "uniq") == "1";
            // SQLite marks an index with origin "u" when a UNIQUE constraint made it, "pk" for the
            // primary key and "c" for CREATE INDEX.
            index.constraint = row_text(listed, "origin") == "u";
            for (const auto& text : index_texts_) {
                if (row_text_or_empty(text, "name") != index.name) continue;
                // SQLite stores no SQL for the indexes it makes for constraints, so these keep no
                // condition and no expressions.
                if (auto sql = row_text(text, "sql")) {
                    index.whereClause = sqlite_index_where_clause(*sql);
                    // A key part that is no column (column number -2) is an expression, read from
                    // the index's own text.
                    const std::vector<std::string> parts = sqlite_index_parts(*sql);
                    // Rows, columns and parts are matched by position. For an index on (a,
                    // lower(b)) the second row has cid -2, so the second column is named
                    // "lower(b)" and marked as an expression. The bounds guard against a text that
                    // yields fewer parts than there are rows.
                    for (std::size_t at = 0; at < index.columns.size() && at < rows.size(); ++at)
                        if (row_i64(rows[at], "cid") == -2 && at < parts.size()) {
                            index.columns[at].name = expression_unwrapped(parts[at]);
                            index.columns[at].expression = true;
                        }
                }
                break;
            }
            design_.indexes.push_back(std::move(index));
            // Step past this index before seeking, or seek_index() would stop at it again and its
            // query would repeat.
            ++index_at_;
            seek_index();
            break;
        }
        case Step::foreign_keys:
            read_foreign_keys(rows);
            // The checks need no query of their own, as they come from the CREATE text read in the
            // first step.
            design_.checks = sqlite_check_constraints(create_sql_);
            step_ = Step::triggers;
            break;
        case Step::triggers:
            read_trigger_rows(design_.triggers, rows, "sql");
            step_ = Step::done;
            break;
        case Step::done:
            break;
    }
}

TableDesign SqliteDesignReader::take() {
    // The design is moved out, so take it once, after the last read().
    return std::move(design_);
}

// Sets the step as well as the position: an empty list, or one holding only the primary key's
// index, leads straight to the foreign keys. The key's own columns are already known from
// read_columns().
void SqliteDesignReader::seek_index() {
    while (index_at_ < index_list_.size() && row_text(index_list_[index_at_], "origin") == "pk") ++index_at_;
    step_ = index_at_ < index_list_.size() ? Step::index_columns : Step::foreign_keys;
}

void SqliteDesignReader::read_columns(const std::vector<IntrospectionRow>& rows) {
    const bool autoincrement = has_autoincrement(create_sql_);
    std::vector<std::pair<std::uint32_t, std::string>> key;
    for (const auto& row : rows) {
        const std::int64_t hidden = row_i64(row, "hidden").value_or(0);
        // SQLite reports 1 for a hidden column of a virtual table, 2 for a virtual generated
        // column and 3 for a stored one.
        if (hidden == 1) continue;
        ColumnDef c;
        c.name = row_text_or_empty(row, "name");
        SqliteType type = split_sqlite_type(row_text_or_empty(row, "type"));
        c.dataType = std::move(type.name);
        c.length = type.length;
        c.scale = type.scale;
        c.notNull = row_text(row, "notnull") == "1";
        c.default_ = row_text(row, "dflt_value");
        // "pk" is the column's place in the primary key, counted from 1, and 0 outside it.
        const auto position = row_u32(row, "pk");
        const bool in_key = position && *position != 0;
        if (in_key) key.emplace_back(*position, c.name);
        c.autoIncrement = in_key && autoincrement;
        if (hidden == 2 || hidden == 3) {
            // A generated column whose expression cannot be read from the CREATE text keeps an
            // empty one: still generated, so a rebuild cannot quietly make it a plain column.
            c.generated = sqlite_generated_expression(create_sql_, c.name).value_or(std::string());
            c.generatedStored = hidden == 3;
        }
        design_.columns.push_back(std::move(c));
    }
    // Rows come in table order, but the key has its own. For columns a, b with PRIMARY KEY (b, a)
    // the pairs are (2, a) and (1, b), and sorting gives b, a.
    std::sort(key.begin(), key.end());
    for (auto& [position, name] : key) design_.primaryKey.push_back(std::move(name));
}

void SqliteDesignReader::read_foreign_keys(const std::vector<IntrospectionRow>& rows) {
    const auto action = [](const IntrospectionRow& row, std::string_view key) -> std::optional<std::string> {
        auto text = row_text(row, key);
        // NO ACTION is the default rule, so it is stored as no rule at all.
        if (text && *text == "NO ACTION") return std::nullopt;
        return text;
    };
    for (const auto& row : rows) {
        const std::string name = "fk_" + table_ + "_" + row_text_or_empty(row, "id");
        ForeignKeyDef& key = foreign_key_named(design_.foreignKeys, name, [&] {
            ForeignKeyDef made;
            made.name = name;
            made.refTable = row_text_or_empty(row, "table");
            made.onUpdate = action(row, "on_update");
            made.onDelete = action(row, "on_delete");
            return made;
        });
        key.columns.push_back(row_text_or_empty(row, "from"));
        key.refColumns.push_back(row_text_or_empty(row, "to"));
    }
}

std::vector<IndexColumn> index_columns_from_rows(const std::vector<IntrospectionRow>& rows) {
    std::vector<IndexColumn> columns;
    columns.reserve(rows.size());
    for (const auto& row : rows)
        columns.push_back({row_text_or_empty(row, "name"), row_text(row, "descending") == "1", std::nullopt});
    return columns;
}

}  // namespace quorv::db
