/*
 * Checks a table design and turns it into the statements that create it. Validation stops at the
 * first fault; after that, columns, keys, checks and some unique indexes become clauses of one
 * CREATE TABLE. The remaining indexes, the comments and the triggers follow as statements of their
 * own, because they need the table to exist. The ALTER path shares validate_table_design and
 * trigger_statement, so both paths hold a design to the same rules.
 */
#include "db/design/create_table.hpp"

#include <vector>

#include "db/design/column_sql.hpp"
#include "db/design/key_sql.hpp"
#include "db/design/text_util.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

using design::blank;
using design::present_non_empty;

// The pointer refers into design.columns and holds only while that vector is unchanged. Names
// match by exact case.
const ColumnDef* find_column(const TableDesign& design, std::string_view name) {
    for (const ColumnDef& column : design.columns)
        if (column.name == name) return &column;
    return nullptr;
}

std::string trigger_statement(const TriggerDef& trigger) {
    return std::string(design::trim(trigger.definition));
}

std::optional<std::string> validate_table_design(Engine engine, const TableDesign& design) {
    if (blank(design.name)) return "The table needs a name";
    if (design.columns.empty()) return "A table needs at least one field";
    std::vector<std::string> seen;
    for (const ColumnDef& column : design.columns) {
        if (blank(column.name)) return "Every field needs a name";
        // SQLite takes a column without a declared type; the other engines need one.
        if (engine != Engine::sqlite && blank(column.dataType) && !column.generated)
            return "Field \"" + column.name + "\" needs a type";
        // Names are compared in lower case, so Id and ID count as duplicates; the sentence shows
        // the later spelling.
        std::string lower = design::lower_case(column.name);
        for (const std::string& earlier : seen)
            if (earlier == lower) return "There are two fields named \"" + column.name + "\"";
        seen.push_back(std::move(lower));
    }
    // Unlike the duplicate test, this match is case-sensitive: the key "ID" is refused when the
    // field is "id".
    for (const std::string& key : design.primaryKey)
        if (!find_column(design, key)) return "The primary key names \"" + key + "\", which is not a field";
    return std::nullopt;
}

namespace {

// The column that carries SQLite's inline INTEGER PRIMARY KEY AUTOINCREMENT, if any.
const ColumnDef* inline_key_column(Engine engine, const TableDesign& design) {
    // SQLite accepts AUTOINCREMENT only on a single INTEGER PRIMARY KEY column, so a composite key
    // never qualifies.
    if (engine != Engine::sqlite || design.primaryKey.size() != 1) return nullptr;
    for (const ColumnDef& column : design.columns)
        if (column.name == design.primaryKey.front() && column.autoIncrement) return &column;
    return nullptr;
}

std::string table_options(Engine engine, const TableDesign& design) {
    std::vector<std::string> options;
    const TableOptions& o = design.options;
    if (present_non_empty(o.engine)) options.push_back("ENGINE=" + *o.engine);
    if (present_non_empty(o.charset)) options.push_back("DEFAULT CHARSET=" + *o.charset);
    if (present_non_empty(o.collation)) options.push_back("COLLATE=" + *o.collation);
    if (o.autoIncrement) options.push_back("AUTO_INCREMENT=" + std::to_string(*o.autoIncrement));
    if (present_non_empty(design.comment))
        options.push_back("COMMENT=" + quote_sql_literal(engine, *design.comment));
    // Each option brings its own leading space, so a design without options gives an empty string
    // and adds nothing to the CREATE text.
    std::string out;
    for (const std::string& option : options) out += " " + option;
    return out;
}

}  // namespace

Result<EditPreview> create_table_sql(Engine engine, const TableDesign& design) {
    if (engine == Engine::redis) return make_error(Errc::invalid_argument, std::string(kNoTablesOnRedis));
    if (auto fault = validate_table_design(engine, design))
        return make_error(Errc::invalid_argument, std::move(*fault));
    const std::string table = quote_qualified_name(engine, design.schema, design.name);
    const ColumnDef* inline_key = inline_key_column(engine, design);

    std::vector<std::string> clauses;
    // The key column is recognised by address, so only the very element found above is marked; the
    // loop must therefore run over references, not copies.
    for (const ColumnDef& column : design.columns)
        clauses.push_back(column_definition_sql(engine, design.name, column, &column == inline_key));
    // An inline key is already part of its column clause, and SQLite refuses a table with two
    // primary keys.
    if (!design.primaryKey.empty() && !inline_key) clauses.push_back(primary_key_sql(engine, design));
    for (const ForeignKeyDef& key : design.foreignKeys) clauses.push_back(foreign_key_sql(engine, key));
    for (const CheckDef& check : design.checks) clauses.push_back(check_constraint_sql(engine, check));
    for (const IndexDef& index : design.indexes)
        if (index_inside_table(engine, index)) clauses.push_back(unique_clause_sql(engine, index));

    std::string create = "CREATE TABLE " + table + " (\n  ";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0) create += ",\n  ";
        create += clauses[i];
    }
    create += "\n)";
    if (is_mysql_family(engine)) create += table_options(engine, design);

    EditPreview preview;
    preview.statements.push_back(std::move(create));
    // The same test as in the clause loop, negated, so each index is written exactly once.
    for (const IndexDef& index : design.indexes)
        if (!index_inside_table(engine, index))
            preview.statements.push_back(index_sql(engine, design, index));
    // A new table has no earlier comment to compare with, hence the empty old value here and for
    // the columns below.
    if (auto comment = column_comment_sql(engine, design, std::nullopt, std::nullopt, design.comment))
        preview.statements.push_back(std::move(*comment));
    for (const ColumnDef& column : design.columns)
        if (auto comment = column_comment_sql(engine, design, column.name, std::nullopt, column.comment))
            preview.statements.push_back(std::move(*comment));
    for (const TriggerDef& trigger : design.triggers)
        if (std::string text = trigger_statement(trigger); !text.empty())
            preview.statements.push_back(std::move(text));
    // MySQL and MariaDB commit implicitly at DDL, so a transaction around the list could not undo
    // the CREATE TABLE.
    preview.transactional = !is_mysql_family(engine);
    return preview;
}

}  // namespace quorv::db
