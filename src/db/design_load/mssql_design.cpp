/*
 * Reads a SQL Server table's design as a sequence of steps. The constructor builds all the query
 * texts, next() offers the one at step_, and read() files its rows into design_ and moves step_
 * on, until next() has nothing left and take() hands the design over. The free functions turn
 * catalogue values into the design's form: byte lengths into characters, action names into SQL
 * words, check definitions into bare expressions.
 */
#include "db/design_load/mssql_design.hpp"

#include <algorithm>

#include "db/design_load/read_steps.hpp"
#include "db/sql_quote.hpp"
#include "text/ascii.hpp"

namespace quorv::db {
namespace {

// The values are positions in queries_: checks is 3, so queries_[3] must be the checks query. A
// query added or moved there needs the same change here.
enum class MssqlStep : std::size_t { columns, indexes, foreign_keys, checks, triggers, comment };

// Builds a column from one row of the first query; the keys are the aliases chosen in that query's
// text, so the two change together.
ColumnDef mssql_column(const IntrospectionRow& row) {
    ColumnDef c;
    c.name = row_text_or_empty(row, "name");
    const std::string type = text::ascii_lower(row_text_or_empty(row, "type"));
    const auto len = row_i64(row, "len");
    // The catalogue gives -1 as the length of a (max) type. Such a column carries "(max)" in its
    // type name and has no length; a null length sets neither.
    const bool max = len == -1;
    const bool bytes = len && *len >= 0;
    c.dataType = type;
    if (type == "nchar" || type == "nvarchar") {
        if (max) c.dataType += "(max)";
        // max_length counts bytes, and these types take two per character: nvarchar(50) is
        // reported as 100 and becomes 50.
        if (bytes) c.length = static_cast<std::uint32_t>(*len / 2);
    } else if (type == "char" || type == "varchar" || type == "binary" || type == "varbinary") {
        if (max) c.dataType += "(max)";
        if (bytes) c.length = static_cast<std::uint32_t>(*len);
    } else if (type == "decimal" || type == "numeric") {
        // The precision goes into the length field, so decimal(10,2) has length 10 and scale 2.
        c.length = row_u32(row, "prec");
        c.scale = row_u32(row, "scale");
    }
    c.notNull = !row_flag(row, "nullable");
    // The default keeps the parentheses the server puts around it; only check definitions are
    // stripped.
    c.default_ = row_text(row, "df");
    c.defaultConstraint = row_text(row, "df_name");
    c.autoIncrement = row_flag(row, "ident");
    c.comment = row_text(row, "comment");
    c.collation = row_text(row, "coll");
    // A collation is kept only where it differs from the database's own, so an absent one means
    // the column follows the database.
    if (c.collation && c.collation == row_text(row, "db_coll")) c.collation.reset();
    c.generated = row_text(row, "gen");
    c.generatedStored = row_flag(row, "persisted");
    return c;
}

// Takes off a single outer pair, so "([qty]>(0))" becomes "[qty]>(0)". The size is tested first
// because front() and back() need a non-empty string.
std::string without_outer_parentheses(std::string text) {
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

MssqlDesignReader::MssqlDesignReader(std::string_view schema, std::string_view table) {
    // The name is quoted twice: its parts as identifiers, so that a dot inside a name does not
    // split it, and the whole as a text literal, which is what OBJECT_ID takes.
    const std::string object =
        "OBJECT_ID(" + quote_sql_literal(Engine::mssql, quote_qualified_name(Engine::mssql, schema, table)) +
        ")";
    // The texts stand in the order of MssqlStep. In the index query, type > 0 leaves out the heap
    // entry, which is no index, and is_included_column = 0 leaves out INCLUDE columns. Sorting by
    // name and ordinal delivers the columns of a key in key order, which the reading code relies
    // on.
    queries_ = {
        "SELECT c.name, TYPE_NAME(c.user_type_id) AS type, c.max_length AS len, c.precision AS prec, "
        "c.scale, "
        "c.is_nullable AS nullable, c.is_identity AS ident, c.collation_name AS coll, dc.name AS df_name, "
        "dc.definition AS df, cc.definition AS gen, cc.is_persisted AS persisted, CAST(ep.value AS "
        "nvarchar(4000)) AS comment, CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS nvarchar(128)) AS "
        "db_coll FROM sys.columns c LEFT JOIN sys.default_constraints dc ON dc.parent_object_id = "
        "c.object_id "
        "AND dc.parent_column_id = c.column_id LEFT JOIN sys.computed_columns cc ON cc.object_id = "
        "c.object_id "
        "AND cc.column_id = c.column_id LEFT JOIN sys.extended_properties ep ON ep.major_id = c.object_id "
        "AND "
        "ep.minor_id = c.column_id AND ep.name = 'MS_Description' WHERE c.object_id = " +
            object + " ORDER BY c.column_id",
        "SELECT i.name, i.is_primary_key AS pk, i.is_unique AS uniq, i.is_unique_constraint AS ucon, "
        "i.type_desc "
        "AS method, i.filter_definition AS pred, c.name AS col, ic.is_descending_key AS descending FROM "
        "sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
        "JOIN "
        "sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE i.object_id = " +
            object + " AND i.type > 0 AND ic.is_included_column = 0 ORDER BY i.name, ic.key_ordinal",
        "SELECT fk.name, pc.name AS col, rc.name AS ref_col, OBJECT_SCHEMA_NAME(fk.referenced_object_id) AS "
        "ref_schema, OBJECT_NAME(fk.referenced_object_id) AS ref_table, fk.update_referential_action_desc AS "
        "upd, "
        "fk.delete_referential_action_desc AS del FROM sys.foreign_keys fk JOIN sys.foreign_key_columns fkc "
        "ON "
        "fkc.constraint_object_id = fk.object_id JOIN sys.columns pc ON pc.object_id = fkc.parent_object_id "
        "AND "
        "pc.column_id = fkc.parent_column_id JOIN sys.columns rc ON rc.object_id = fkc.referenced_object_id "
        "AND "
        "rc.column_id = fkc.referenced_column_id WHERE fk.parent_object_id = " +
            object + " ORDER BY fk.name, fkc.constraint_column_id",
        "SELECT name, definition AS def FROM sys.check_constraints WHERE parent_object_id = " + object +
            " ORDER BY name",
        "SELECT name, OBJECT_DEFINITION(object_id) AS def FROM sys.triggers WHERE parent_id = " + object +
            " ORDER BY name",
        "SELECT CAST(value AS nvarchar(4000)) AS c FROM sys.extended_properties WHERE major_id = " + object +
            " AND minor_id = 0 AND name = 'MS_Description'"};
}

// Does not move step_, so asking twice gives the same query; only read() goes on to the next.
std::optional<DesignQuery> MssqlDesignReader::next() {
    if (step_ >= queries_.size()) return std::nullopt;
    return DesignQuery{queries_[step_]};
}

void MssqlDesignReader::read(const std::vector<IntrospectionRow>& rows) {
    // The old value of step_ selects the case and the step moves on even when there are no rows,
    // so read() must be called once for each query, in order.
    switch (static_cast<MssqlStep>(step_++)) {
        case MssqlStep::columns:
            for (const auto& row : rows) design_.columns.push_back(mssql_column(row));
            break;
        case MssqlStep::indexes:
            read_indexes(rows);
            break;
        case MssqlStep::foreign_keys:
            read_foreign_keys(rows);
            break;
        case MssqlStep::checks:
            read_check_rows(design_.checks, rows, without_outer_parentheses);
            break;
        case MssqlStep::triggers:
            read_trigger_rows(design_.triggers, rows, "def");
            break;
        case MssqlStep::comment:
            // A table without a description yields no row, and the comment stays absent.
            if (!rows.empty()) design_.comment = row_text(rows.front(), "c");
            break;
    }
}

// Moves the design out, so it is to be called once, after the last read().
TableDesign MssqlDesignReader::take() {
    return std::move(design_);
}

void MssqlDesignReader::read_indexes(const std::vector<IntrospectionRow>& rows) {
    for (const auto& row : rows) {
        const std::string name = row_text_or_empty(row, "name");
        // Primary key rows go to the key's own list and never become an index entry; each of them
        // sets the same name again.
        if (row_flag(row, "pk")) {
            design_.primaryKeyName = name;
            design_.primaryKey.push_back(row_text_or_empty(row, "col"));
            continue;
        }
        // Each row is one key column, so an index on (a, b) arrives as two rows with one name. The
        // lambda builds the entry from the index's own properties, which repeat on all its rows.
        IndexDef& index = index_named(design_.indexes, name, [&] {
            IndexDef made;
            made.name = name;
            made.unique = row_flag(row, "uniq");
            made.constraint = row_flag(row, "ucon");
            if (auto method = row_text(row, "method")) made.method = text::ascii_lower(*method);
            made.whereClause = row_text(row, "pred");
            return made;
        });
        // The last field is the prefix length that MySQL indexes can have; there is none here.
        index.columns.push_back({row_text_or_empty(row, "col"), row_flag(row, "descending"), std::nullopt});
    }
}

void MssqlDesignReader::read_foreign_keys(const std::vector<IntrospectionRow>& rows) {
    read_foreign_key_rows(design_.foreignKeys, rows, mssql_referential_action);
}

std::optional<std::string> mssql_referential_action(const std::optional<std::string>& description) {
    if (!description) return std::nullopt;
    std::string action = *description;
    // The underscores go first because the comparison below expects the spaced form: NO_ACTION
    // turns into "NO ACTION" and then into nothing, while SET_NULL comes out as "SET NULL".
    std::replace(action.begin(), action.end(), '_', ' ');
    if (action == "NO ACTION") return std::nullopt;
    return action;
}

}  // namespace quorv::db
