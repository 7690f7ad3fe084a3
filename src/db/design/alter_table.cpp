/*
 * Compares a loaded table design with its edited copy and writes the SQL that carries the table
 * from one to the other; nothing is run here. The request is checked first, then SQLite goes to
 * its own builder while the other engines get one ordered list from alter_server_table. There the
 * rename comes first, outdated keys, indexes, checks and triggers go before the columns change,
 * and their replacements are added afterwards. The helpers append to the same vector, so the order
 * of the calls is the order in which the statements run.
 */
#include "db/design/alter_table.hpp"

#include "db/design/alter_parts.hpp"
#include "db/design/compare.hpp"
#include "db/design/create_table.hpp"
#include "db/design/key_sql.hpp"
#include "db/design/text_util.hpp"
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"
#include "text/ascii.hpp"

namespace quorv::db {

namespace design {

std::string current_name(const TableDesign& old_design, const TableDesign& new_design) {
    return new_design.originalName ? *new_design.originalName : old_design.name;
}

}  // namespace design

namespace {

using Statements = std::vector<std::string>;

void rename_table(Engine engine, const TableDesign& design, const std::string& current, Statements& out) {
    if (current == design.name) return;
    const std::optional<std::string_view> schema =
        design.schema ? std::optional<std::string_view>(*design.schema) : std::nullopt;
    out.push_back(engine_record(engine).rename_table_sql(engine, schema, current, design.name));
}

void table_level(Engine engine, const TableDesign& o, const TableDesign& n, const std::string& table,
                 Statements& out) {
    // Outside MySQL and MariaDB the comment is the one table-level property handled here; passing
    // no column name makes the statement address the table itself.
    if (!is_mysql_family(engine)) {
        if (auto comment = column_comment_sql(engine, n, std::nullopt, o.comment, n.comment))
            out.push_back(std::move(*comment));
        return;
    }
    const TableOptions& a = o.options;
    const TableOptions& b = n.options;
    Statements options;
    if (a.engine != b.engine && design::present_non_empty(b.engine)) options.push_back("ENGINE=" + *b.engine);
    // Charset and collation are written together when either changes, because MySQL falls back to
    // the charset's default collation when a charset is named alone. With utf8mb4 kept and only
    // the collation changed, both clauses appear.
    const bool charset_changed = a.charset != b.charset || a.collation != b.collation;
    if (charset_changed && design::present_non_empty(b.charset))
        options.push_back("DEFAULT CHARSET=" + *b.charset);
    if (charset_changed && design::present_non_empty(b.collation))
        options.push_back("COLLATE=" + *b.collation);
    // Clearing the counter in the new design writes nothing, as there is no value to set.
    if (b.autoIncrement && a.autoIncrement != b.autoIncrement)
        options.push_back("AUTO_INCREMENT=" + std::to_string(*b.autoIncrement));
    // A removed comment becomes an empty literal, which is how MySQL clears it; leaving the clause
    // out would keep the old text.
    if (o.comment != n.comment)
        options.push_back("COMMENT=" + quote_sql_literal(engine, n.comment ? *n.comment : std::string()));
    if (options.empty()) return;
    std::string statement = "ALTER TABLE " + table;
    for (const std::string& option : options) statement += " " + option;
    out.push_back(std::move(statement));
}

Result<EditPreview> alter_server_table(Engine engine, const TableDesign& o, const TableDesign& n,
                                       const std::string& current) {
    const std::string table = quote_qualified_name(engine, n.schema, n.name);
    const bool mysql = is_mysql_family(engine);
    EditPreview preview;
    preview.transactional = !mysql;
    Statements& out = preview.statements;

    // Must come first: `table` already holds the new name, and the statements after this one
    // address the table by it.
    rename_table(engine, n, current, out);
    // Foreign keys go before indexes because MySQL refuses to drop an index that a foreign key
    // still needs.
    for (const ForeignKeyDef* key : removed_items(o.foreignKeys, n.foreignKeys))
        out.push_back("ALTER TABLE " + table + (mysql ? " DROP FOREIGN KEY " : " DROP CONSTRAINT ") +
                      quote_sql_ident(engine, key->name));
    for (const IndexDef* index : removed_items(o.indexes, n.indexes))
        out.push_back(drop_index_sql(engine, n, index->constraint, index->name));
    for (const CheckDef* check : removed_items(o.checks, n.checks))
        out.push_back("ALTER TABLE " + table +
                      (engine == Engine::mysql ? " DROP CHECK " : " DROP CONSTRAINT ") +
                      quote_sql_ident(engine, check->name));
    for (const TriggerDef* trigger : removed_items(o.triggers, n.triggers)) {
        if (engine == Engine::postgres)
            out.push_back("DROP TRIGGER " + quote_sql_ident(engine, trigger->name) + " ON " + table);
        else
            out.push_back("DROP TRIGGER " + quote_qualified_name(engine, n.schema, trigger->name));
    }
    // The old key is dropped before the columns it may cover are changed or removed, and the new
    // one is added after them because it may name a column that has just been added. Going from
    // (id) to (id, region) with region new gives: drop key, add column, add key.
    const bool key_changed = o.primaryKey != n.primaryKey;
    if (key_changed && !o.primaryKey.empty()) {
        if (mysql)
            out.push_back("ALTER TABLE " + table + " DROP PRIMARY KEY");
        else if (o.primaryKeyName)
            out.push_back("ALTER TABLE " + table + " DROP CONSTRAINT " +
                          quote_sql_ident(engine, *o.primaryKeyName));
        else
            return make_error(Errc::invalid_argument, std::string(kUnnamedPrimaryKey));
    }
    QUORV_CHECK(design::append_column_statements(engine, o, n, table, out));
    if (key_changed && !n.primaryKey.empty())
        out.push_back("ALTER TABLE " + table + " ADD " + primary_key_sql(engine, n));
    for (const CheckDef* check : created_items(o.checks, n.checks))
        out.push_back("ALTER TABLE " + table + " ADD CONSTRAINT " + quote_sql_ident(engine, check->name) +
                      " CHECK (" + check->expression + ")");
    for (const IndexDef* index : created_items(o.indexes, n.indexes))
        out.push_back(index_sql(engine, n, *index));
    // Comes after the indexes, since a key that refers to its own table may need a unique index
    // created just above.
    for (const ForeignKeyDef* key : created_items(o.foreignKeys, n.foreignKeys))
        out.push_back("ALTER TABLE " + table + " ADD " + foreign_key_sql(engine, *key));
    for (const TriggerDef* trigger : created_items(o.triggers, n.triggers))
        if (std::string text = trigger_statement(*trigger); !text.empty()) out.push_back(std::move(text));
    table_level(engine, o, n, table, out);
    return preview;
}

// Two fields that name the same existing column in `original` would both be paired with it; the
// builders would rename or redefine that one column twice and lose the other field's meaning.
std::optional<std::string> column_claimed_twice(const TableDesign& o, const TableDesign& n) {
    // Only fields paired with an existing column matter; an `original` that matches nothing is
    // skipped. If fields a and b both carry the original "name", i stops at a, j finds b and the
    // sentence names both.
    for (std::size_t i = 0; i < n.columns.size(); ++i) {
        const ColumnDef& first = n.columns[i];
        if (!paired_column(o.columns, first.original)) continue;
        for (std::size_t j = i + 1; j < n.columns.size(); ++j)
            if (n.columns[j].original == first.original)
                return "Fields \"" + first.name + "\" and \"" + n.columns[j].name +
                       "\" both stand for the existing field \"" + *first.original +
                       "\"; only one can keep it";
    }
    return std::nullopt;
}

}  // namespace

Result<EditPreview> alter_table_sql(Engine engine, const TableDesign& old_design,
                                    const TableDesign& new_design) {
    if (engine == Engine::redis) return make_error(Errc::invalid_argument, std::string(kNoTablesOnRedis));
    if (auto fault = validate_table_design(engine, new_design))
        return make_error(Errc::invalid_argument, std::move(*fault));
    // Runs before the engine split, so both builders can rely on an existing column being claimed
    // by at most one field.
    if (auto fault = column_claimed_twice(old_design, new_design))
        return make_error(Errc::invalid_argument, std::move(*fault));
    const std::string current = design::current_name(old_design, new_design);
    if (engine == Engine::sqlite) return design::sqlite_alter_sql(old_design, new_design, current);
    return alter_server_table(engine, old_design, new_design, current);
}

Result<EditPreview> preview_table_design(Engine engine, const std::optional<TableDesign>& old_design,
                                         const TableDesign& new_design) {
    if (!old_design) return create_table_sql(engine, new_design);
    return alter_table_sql(engine, *old_design, new_design);
}

}  // namespace quorv::db
