/*
 * Builds the SQL text for keys, indexes and comments from the design records, choosing the wording
 * by engine. An index has two forms: a clause for use within CREATE TABLE and a statement of its
 * own, and index_inside_table tells a caller which applies. Both forms take their column list from
 * index_columns. Removing an index is handed to the engine's own record, while column_comment_sql
 * compares the old and new comment before it writes anything. The functions keep no state between
 * calls.
 */
#include "db/design/key_sql.hpp"

#include "db/design/text_util.hpp"
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

using design::present_non_empty;

// An empty list gives empty text, which primary_key_sql would wrap as "PRIMARY KEY ()", so a table
// without a key must be sorted out before that call.
std::string quoted_list(Engine engine, const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += quote_sql_ident(engine, name);
    }
    return out;
}

std::string primary_key_sql(Engine engine, const TableDesign& design) {
    const std::string keys = quoted_list(engine, design.primaryKey);
    // On the other engines a key name in the design is passed over without notice.
    const bool named = engine == Engine::postgres || engine == Engine::mssql;
    if (named && present_non_empty(design.primaryKeyName))
        return "CONSTRAINT " + quote_sql_ident(engine, *design.primaryKeyName) + " PRIMARY KEY (" + keys +
               ")";
    return "PRIMARY KEY (" + keys + ")";
}

// NO ACTION is what SQL assumes when no action is written, so leaving it out changes nothing.
// RESTRICT is written.
bool writes_action(const std::optional<std::string>& action) {
    return present_non_empty(action) && !design::ascii_iequal(*action, "NO ACTION");
}

std::string foreign_key_sql(Engine engine, const ForeignKeyDef& key) {
    // The two column lists are written independently and pair up by position: (a, b) with (x, y)
    // ties a to x and b to y.
    std::string out = "CONSTRAINT " + quote_sql_ident(engine, key.name) + " FOREIGN KEY (" +
                      quoted_list(engine, key.columns) + ") REFERENCES " +
                      quote_qualified_name(engine, key.refSchema, key.refTable) + " (" +
                      quoted_list(engine, key.refColumns) + ")";
    // The design may hold any case: "set null" comes out as " ON DELETE SET NULL".
    if (writes_action(key.onDelete)) out += " ON DELETE " + design::upper_case(*key.onDelete);
    if (writes_action(key.onUpdate)) out += " ON UPDATE " + design::upper_case(*key.onUpdate);
    return out;
}

namespace {

std::string table_name(Engine engine, const TableDesign& design) {
    return quote_qualified_name(engine, design.schema, design.name);
}

std::string index_columns(Engine engine, const IndexDef& index) {
    std::string out;
    for (const IndexColumn& column : index.columns) {
        if (!out.empty()) out += ", ";
        out += index_column_sql(engine, column);
    }
    return out;
}

}  // namespace

bool index_inside_table(Engine engine, const IndexDef& index) {
    return engine == Engine::sqlite && index.constraint;
}

std::string unique_clause_sql(Engine engine, const IndexDef& index) {
    return "UNIQUE (" + index_columns(engine, index) + ")";
}

std::string index_sql(Engine engine, const TableDesign& design, const IndexDef& index) {
    const std::string table = table_name(engine, design);
    const std::string name = quote_sql_ident(engine, index.name);
    const std::string columns = index_columns(engine, index);
    // Returns before the method, condition and comment are looked at, so none of them reaches the
    // text of a constraint.
    if (index.constraint && (engine == Engine::postgres || engine == Engine::mssql))
        return "ALTER TABLE " + table + " ADD CONSTRAINT " + name + " UNIQUE (" + columns + ")";
    // Lower-cased once, so that the comparisons below need only one spelling: "FULLTEXT" and
    // "FullText" both match "fulltext".
    const std::optional<std::string> method =
        index.method ? std::optional<std::string>(design::lower_case(*index.method)) : std::nullopt;
    const bool mysql = is_mysql_family(engine);

    std::string kind;
    // SPATIAL and FULLTEXT stand where UNIQUE would, so with either method the unique flag has no
    // effect.
    if (mysql && method && *method == "spatial")
        kind = "SPATIAL ";
    else if (mysql && method && *method == "fulltext")
        kind = "FULLTEXT ";
    else if (index.unique)
        kind = "UNIQUE ";
    std::string clustering;
    if (engine == Engine::mssql && method) {
        if (*method == "nonclustered") clustering = "NONCLUSTERED ";
        if (*method == "clustered") clustering = "CLUSTERED ";
    }
    std::string out = "CREATE " + kind + clustering + "INDEX " + name + " ON " + table;
    // btree is PostgreSQL's default method and stays unwritten. PostgreSQL wants USING before the
    // column list; the MySQL family gets it after the list, further down.
    if (engine == Engine::postgres && method && *method != "btree") out += " USING " + *method;
    out += " (" + columns + ")";
    if (mysql && method && (*method == "hash" || *method == "btree"))
        out += " USING " + design::upper_case(*method);
    const bool partial = engine == Engine::postgres || engine == Engine::sqlite || engine == Engine::mssql;
    // A blank condition counts as none; otherwise the statement would end in a bare WHERE.
    if (partial && design::present_non_blank(index.whereClause)) out += " WHERE " + *index.whereClause;
    if (mysql && present_non_empty(index.comment))
        out += " COMMENT " + quote_sql_literal(engine, *index.comment);
    return out;
}

std::string drop_index_sql(Engine engine, const TableDesign& design, bool constraint, std::string_view name) {
    // The view points into the design's own schema text, which outlives this call.
    const std::optional<std::string_view> schema =
        design.schema ? std::optional<std::string_view>(*design.schema) : std::nullopt;
    return engine_record(engine).drop_index_sql(engine, table_name(engine, design), schema, constraint, name);
}

namespace {

std::string mssql_literal(std::string_view text) {
    return quote_sql_literal(Engine::mssql, text);
}

}  // namespace

// The table's name is taken from the design, so the statement must run when the table already
// bears that name.
std::optional<std::string> column_comment_sql(Engine engine, const TableDesign& design,
                                              const std::optional<std::string>& column,
                                              const std::optional<std::string>& old_comment,
                                              const std::optional<std::string>& new_comment) {
    // Empty and absent mean the same here, so going from no comment to "" produces no statement.
    const bool had = present_non_empty(old_comment);
    const bool has = present_non_empty(new_comment);
    if (had && has && *old_comment == *new_comment) return std::nullopt;
    if (!had && !has) return std::nullopt;
    if (engine == Engine::postgres) {
        // PostgreSQL removes a comment by setting it to NULL.
        const std::string value = has ? quote_sql_literal(engine, *new_comment) : std::string("NULL");
        const std::string table = table_name(engine, design);
        if (column)
            return "COMMENT ON COLUMN " + table + "." + quote_sql_ident(engine, *column) + " IS " + value;
        return "COMMENT ON TABLE " + table + " IS " + value;
    }
    if (engine != Engine::mssql) return std::nullopt;
    // Adding a property that exists fails, as does updating or dropping a missing one, so the
    // procedure follows both states: nothing to "a" adds, "a" to "b" updates, "a" to nothing
    // drops.
    const char* procedure = !had  ? "sp_addextendedproperty"
                            : has ? "sp_updateextendedproperty"
                                  : "sp_dropextendedproperty";
    std::string out = std::string("EXEC sys.") + procedure + " @name = N'MS_Description'";
    if (has) out += ", @value = " + mssql_literal(*new_comment);
    out +=
        ", @level0type = N'SCHEMA', @level0name = " + mssql_literal(design.schema ? *design.schema : "dbo");
    out += ", @level1type = N'TABLE', @level1name = " + mssql_literal(design.name);
    // Without the level 2 arguments the property belongs to the table itself.
    if (column) out += ", @level2type = N'COLUMN', @level2name = " + mssql_literal(*column);
    return out;
}

}  // namespace quorv::db
