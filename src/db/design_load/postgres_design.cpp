/*
 * Reads a PostgreSQL table's design, mostly from the pg_ catalogues and its columns from
 * information_schema. The constructor fills the table's name into the query templates, next()
 * offers the current query, and read() files its rows and advances. Unique constraints found in
 * the keys step wait in unique_constraints_ until the indexes step, which puts them behind the
 * plain indexes. The free functions translate type names, action codes and check definitions.
 */
#include "db/design_load/postgres_design.hpp"

#include <utility>

#include "db/design_load/read_steps.hpp"
#include "db/sql_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::db {
namespace {

// The three gaps take, in order, the relation as a regclass for col_description and then the
// schema and table as plain text literals.
constexpr std::string_view kPgColumns =
    "SELECT c.column_name AS name, c.udt_name AS udt, c.data_type, c.character_maximum_length AS len, "
    "c.numeric_precision AS prec, c.numeric_scale AS scale, c.is_nullable, c.column_default AS dflt, "
    "c.is_identity, c.identity_generation AS ident_kind, c.is_generated, c.generation_expression AS gen, "
    "c.collation_name AS coll, "
    "col_description({}, c.ordinal_position::int) AS comment FROM information_schema.columns c WHERE "
    "c.table_schema = {} AND c.table_name = {} ORDER BY c.ordinal_position";
// conkey is an array of column numbers; WITH ORDINALITY numbers its elements, so a key on (b, a)
// keeps that order instead of the table's.
constexpr std::string_view kPgKeys =
    "SELECT con.conname AS name, con.contype AS kind, a.attname AS col, k.ord FROM pg_constraint con "
    "CROSS JOIN LATERAL unnest(con.conkey) WITH ORDINALITY k(attnum, ord) JOIN pg_attribute a ON "
    "a.attrelid = con.conrelid AND a.attnum = k.attnum WHERE con.conrelid = {} AND con.contype IN "
    "('p','u') ORDER BY con.conname, k.ord";
// indkey and indoption count from 0 while k.ord starts at 1, hence the "- 1". An indkey of 0 marks
// an expression and leaves col null. indnkeyatts counts key parts only, without INCLUDE columns.
// The contype list matters in NOT EXISTS: a foreign key's conindid names the index it refers to,
// and without the list a plain unique index used that way would vanish.
constexpr std::string_view kPgIndexes =
    "SELECT ic.relname AS name, i.indisunique AS uniq, am.amname AS method, pg_get_expr(i.indpred, "
    "i.indrelid) AS pred, k.ord, pg_get_indexdef(i.indexrelid, k.ord::int, true) AS def, "
    "(SELECT a.attname FROM pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = i.indkey[k.ord - "
    "1] AND i.indkey[k.ord - 1] <> 0) AS col, "
    "(i.indoption[k.ord - 1] & 1) = 1 AS descending FROM pg_index i JOIN pg_class ic ON ic.oid = "
    "i.indexrelid JOIN pg_am am ON am.oid = ic.relam CROSS JOIN LATERAL generate_series(1, "
    "i.indnkeyatts) AS k(ord) WHERE i.indrelid = {} AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE "
    "c.conindid = i.indexrelid AND c.contype IN ('p','u','x')) ORDER BY ic.relname, k.ord";
// Unnesting both arrays together pairs the nth local column with the nth referenced one; two
// separate unnests would combine every column with every other.
constexpr std::string_view kPgForeignKeys =
    "SELECT con.conname AS name, a.attname AS col, fa.attname AS ref_col, fn.nspname AS ref_schema, "
    "fc.relname AS ref_table, con.confupdtype AS upd, con.confdeltype AS del FROM pg_constraint con "
    "CROSS JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY k(attnum, fattnum, ord) JOIN "
    "pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum JOIN pg_attribute fa ON "
    "fa.attrelid = con.confrelid AND fa.attnum = k.fattnum JOIN pg_class fc ON fc.oid = con.confrelid "
    "JOIN pg_namespace fn ON fn.oid = fc.relnamespace WHERE con.conrelid = {} AND con.contype = 'f' "
    "ORDER BY con.conname, k.ord";
constexpr std::string_view kPgChecks =
    "SELECT conname AS name, pg_get_constraintdef(oid, true) AS def FROM pg_constraint WHERE conrelid "
    "= {} AND contype = 'c' ORDER BY 1";
// tgisinternal marks triggers the server makes itself, for instance to enforce foreign keys; they
// are not part of the design.
constexpr std::string_view kPgTriggers =
    "SELECT tgname AS name, pg_get_triggerdef(oid, true) AS def FROM pg_trigger WHERE tgrelid = {} AND "
    "NOT tgisinternal ORDER BY 1";
constexpr std::string_view kPgComment = "SELECT obj_description({}, 'pg_class') AS c";

// Positions in queries_, in the order of the constructor's list. keys must come before indexes,
// because the indexes step takes over the constraints that keys has collected.
enum class PgStep : std::size_t { columns, keys, indexes, foreign_keys, checks, triggers, comment };

ColumnDef pg_column(const IntrospectionRow& row) {
    ColumnDef c;
    c.name = row_text_or_empty(row, "name");
    const std::string udt = row_text_or_empty(row, "udt");
    c.dataType = pg_type_name(udt);
    // These tests use the catalogue's own name, not the translated one: bpchar is already "char"
    // in dataType.
    if (udt == "bit" || udt == "bpchar" || udt == "varbit" || udt == "varchar") {
        c.length = row_u32(row, "len");
    } else if (udt == "numeric") {
        c.length = row_u32(row, "prec");
        // A scale means something only beside a precision: numeric(10,2) gives 10 and 2, a bare
        // numeric neither.
        if (c.length) c.scale = row_u32(row, "scale");
    }
    c.notNull = row_text(row, "is_nullable") == "NO";
    c.default_ = row_text(row, "dflt");
    // Only identity columns count. A serial column is not one; it shows as an ordinary default
    // that calls nextval.
    c.autoIncrement = row_text(row, "is_identity") == "YES";
    // Tells GENERATED ALWAYS from GENERATED BY DEFAULT, and stays false for a column that is no
    // identity.
    c.identityAlways = c.autoIncrement && row_text(row, "ident_kind") == "ALWAYS";
    c.comment = row_text(row, "comment");
    c.collation = row_text(row, "coll");
    if (row_text(row, "is_generated") == "ALWAYS") c.generated = row_text(row, "gen");
    c.generatedStored = c.generated.has_value();
    return c;
}

// The catalogue stores an action as one letter. "a", which is NO ACTION, has no line of its own
// and falls through to nothing, like an unknown code.
std::optional<std::string> pg_action(const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    if (*code == "c") return "CASCADE";
    if (*code == "d") return "SET DEFAULT";
    if (*code == "n") return "SET NULL";
    if (*code == "r") return "RESTRICT";
    return std::nullopt;
}

}  // namespace

PgDesignReader::PgDesignReader(std::string_view schema, std::string_view table) {
    // The parts are quoted as identifiers and the result as a literal. The cast to regclass parses
    // that text like SQL, so without the inner quotes it would fold capitals to lower case and
    // miss a table named "Orders".
    const std::string relation =
        quote_sql_literal(Engine::postgres, quote_qualified_name(Engine::postgres, schema, table)) +
        "::regclass";
    const std::string s = quote_sql_literal(Engine::postgres, schema);
    const std::string t = quote_sql_literal(Engine::postgres, table);
    // Each list must have as many values as its template has gaps, and the templates must follow
    // PgStep.
    queries_ = {fill_query(kPgColumns, {relation, s, t}), fill_query(kPgKeys, {relation}),
                fill_query(kPgIndexes, {relation}),       fill_query(kPgForeignKeys, {relation}),
                fill_query(kPgChecks, {relation}),        fill_query(kPgTriggers, {relation}),
                fill_query(kPgComment, {relation})};
}

std::optional<DesignQuery> PgDesignReader::next() {
    if (step_ >= queries_.size()) return std::nullopt;
    return DesignQuery{queries_[step_]};
}

void PgDesignReader::read(const std::vector<IntrospectionRow>& rows) {
    // The step moves on for an empty result too, so a table without keys or triggers still needs
    // one read() for each query.
    switch (static_cast<PgStep>(step_++)) {
        case PgStep::columns:
            for (const auto& row : rows) design_.columns.push_back(pg_column(row));
            break;
        case PgStep::keys:
            for (const auto& row : rows) {
                const std::string name = row_text_or_empty(row, "name");
                std::string column = row_text_or_empty(row, "col");
                // The query lets through two kinds only, so whatever is not "p" here is a unique
                // constraint.
                if (row_text(row, "kind") == "p") {
                    design_.primaryKeyName = name;
                    design_.primaryKey.push_back(std::move(column));
                } else {
                    // A constraint over several columns comes as one row per column, all under one
                    // name, and its columns are gathered in a single entry.
                    IndexDef& index = index_named(unique_constraints_, name, [&] {
                        IndexDef made;
                        made.name = name;
                        made.unique = true;
                        made.constraint = true;
                        return made;
                    });
                    // A constraint's column has no direction of its own and no prefix length.
                    index.columns.push_back({std::move(column), false, std::nullopt});
                }
            }
            break;
        case PgStep::indexes:
            for (const auto& row : rows) {
                const std::string name = row_text_or_empty(row, "name");
                IndexDef& index = index_named(design_.indexes, name, [&] {
                    IndexDef made;
                    made.name = name;
                    made.unique = row_flag(row, "uniq");
                    made.method = row_text(row, "method");
                    made.whereClause = row_text(row, "pred");
                    return made;
                });
                // A key part that is no column is an expression, kept as the server writes it.
                IndexColumn column;
                column.expression = !row_text(row, "col").has_value();
                // For an index on lower(email) `col` is null, and the name becomes the text of
                // that key part from pg_get_indexdef.
                column.name = row_text_or_empty(row, column.expression ? "def" : "col");
                column.descending = row_flag(row, "descending");
                index.columns.push_back(std::move(column));
            }
            // Runs once all index rows are filed, so constraints stand last in the list. None
            // appears twice, since the index query leaves out the indexes behind constraints.
            for (auto& index : unique_constraints_) design_.indexes.push_back(std::move(index));
            unique_constraints_.clear();
            break;
        case PgStep::foreign_keys:
            read_foreign_key_rows(design_.foreignKeys, rows, pg_action);
            break;
        case PgStep::checks:
            read_check_rows(design_.checks, rows,
                            [](const std::string& def) { return pg_check_expression(def); });
            break;
        case PgStep::triggers:
            read_trigger_rows(design_.triggers, rows, "def");
            break;
        case PgStep::comment:
            // obj_description returns a row even without a comment; its null then leaves the
            // comment absent.
            if (!rows.empty()) design_.comment = row_text(rows.front(), "c");
            break;
    }
}

// Leaves design_ moved from, so the reader is spent after this call.
TableDesign PgDesignReader::take() {
    return std::move(design_);
}

std::string pg_type_name(std::string_view udt) {
    // The catalogue names an array type after its element with a leading underscore. That is cut
    // before the lookup and "[]" added after it, so "_int4" becomes "integer[]"; names not listed
    // pass unchanged.
    const bool array = udt.starts_with('_');
    if (array) udt.remove_prefix(1);
    std::string name;
    if (udt == "int2")
        name = "smallint";
    else if (udt == "int4")
        name = "integer";
    else if (udt == "int8")
        name = "bigint";
    else if (udt == "bool")
        name = "boolean";
    else if (udt == "float4")
        name = "real";
    else if (udt == "float8")
        name = "double precision";
    else if (udt == "bpchar")
        name = "char";
    else
        name = udt;
    if (array) name += "[]";
    return name;
}

// Cuts from the outside in: "CHECK (price > 0) NOT VALID" loses the keyword, then the suffix, then
// the parentheses, leaving "price > 0". The suffix must go before the parentheses are tested, as
// the text would not end in ")" otherwise. The 5 and the 9 are the lengths of CHECK and NOT VALID.
std::string pg_check_expression(std::string_view definition) {
    std::string_view text = text::trim_white_space(definition);
    if (text.size() > 4 && text.starts_with("CHECK")) text = text::trim_white_space(text.substr(5));
    if (text.size() > 8 && text.ends_with("NOT VALID"))
        text = text::trim_white_space(text.substr(0, text.size() - 9));
    if (text.size() > 1 && text.front() == '(' && text.back() == ')')
        text = text::trim_white_space(text.substr(1, text.size() - 2));
    return std::string(text);
}

}  // namespace quorv::db
