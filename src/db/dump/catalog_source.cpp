/*
 * Reads one table's definition from the server's own catalogue into a DumpTable: the statements
 * that create it, its columns and primary key, and its indexes, foreign keys and triggers.
 * CatalogTableSource::load picks the loader by engine. PostgreSQL's CREATE TABLE is assembled from
 * catalogue rows, while MySQL and SQLite supply theirs as text. Queries run one after another on
 * the same connection, and the first failure ends the load. For PostgreSQL and MySQL foreign keys
 * are kept apart from the CREATE text, because a referenced table may not exist yet when it runs.
 */
#include "db/dump/catalog_source.hpp"

#include <utility>
#include <vector>

#include "db/catalog/catalog.hpp"
#include "db/catalog/rows.hpp"
#include "db/dump/statements.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

using Rows = std::vector<IntrospectionRow>;

// The view points into the caller's string, which must stay in place while the view is used.
std::optional<std::string_view> schema_of(const std::optional<std::string>& schema) {
    if (!schema) return std::nullopt;
    return std::string_view(*schema);
}

std::string literal(Engine engine, std::string_view text) {
    return quote_sql_literal(engine, text);
}

// PostgreSQL's action letters of a foreign key.
std::optional<std::string> pg_action(const std::string& letter) {
    if (letter == "r") return "RESTRICT";
    if (letter == "c") return "CASCADE";
    if (letter == "n") return "SET NULL";
    if (letter == "d") return "SET DEFAULT";
    // Letter "a", NO ACTION, ends here as well; it is SQL's default, so leaving it out loses
    // nothing.
    return std::nullopt;
}

// Adds the key column at `row` to the last foreign key, or starts a new one when the name changes.
void add_key_column(std::vector<DumpForeignKey>& keys, DumpForeignKey key) {
    // Only the last key is compared, so rows must arrive grouped by key name and in column order,
    // as both queries sort them. Rows (fk_a, x, p), (fk_a, y, q), (fk_b, z, r) give two keys, fk_a
    // with columns x, y and referenced columns p, q. The incoming key must hold one column on each
    // side.
    if (!keys.empty() && keys.back().name == key.name) {
        keys.back().columns.push_back(key.columns.front());
        keys.back().refColumns.push_back(key.refColumns.front());
        return;
    }
    keys.push_back(std::move(key));
}

// Works from the system catalogues, as PostgreSQL has no statement that returns a finished CREATE
// TABLE. Types, defaults and constraint texts come ready-made from the server's own functions, and
// the loader only joins them.
asio::awaitable<Result<DumpTable>> load_postgres(SqlConn& conn, std::optional<std::string> schema,
                                                 std::string table) {
    constexpr Engine e = Engine::postgres;
    // Quoted twice, first as an identifier and then as a string literal, because regclass and
    // pg_get_serial_sequence parse their text as an SQL name. Without the inner quotes a table
    // called Orders would be looked up as orders. A name that does not exist makes the cast fail,
    // so the first query reports it.
    const std::string name_literal = literal(e, quote_qualified_name(e, schema_of(schema), table));
    const std::string rel = name_literal + "::regclass";
    DumpTable out;
    out.name = table;
    // The schema is moved away here; code further down must read out.schema.
    out.schema = std::move(schema);

    // System columns have numbers below 1, and dropped columns keep their row in pg_attribute, so
    // both are filtered out. The sequence is asked for only where the column is no identity, since
    // an identity column creates and owns its sequence by itself.
    QUORV_CO_TRY(Rows columns,
                 co_await introspect_query(
                     conn,
                     "SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS type, "
                     "a.attnotnull AS notnull, pg_get_expr(d.adbin, d.adrelid) AS dflt, "
                     "a.attgenerated AS gen, a.attidentity AS ident, CASE WHEN a.attidentity = '' THEN "
                     "pg_get_serial_sequence(" +
                         name_literal +
                         ", a.attname) END AS seq FROM pg_attribute a "
                         "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                         "WHERE a.attrelid = " +
                         rel + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
    // Foreign keys, type 'f', are missing from this list on purpose of order: they are read by
    // their own query and do not enter the CREATE TABLE text.
    QUORV_CO_TRY(Rows constraints,
                 co_await introspect_query(conn,
                                           "SELECT conname AS name, pg_get_constraintdef(oid) AS def "
                                           "FROM pg_constraint WHERE conrelid = " +
                                               rel +
                                               " AND contype IN ('p', 'u', 'c', 'x') "
                                               "ORDER BY contype, conname"));
    // WITH ORDINALITY keeps the order of the key, which can differ from that of the table: PRIMARY
    // KEY (b, a) gives b, then a.
    QUORV_CO_TRY(Rows key,
                 co_await introspect_query(conn,
                                           "SELECT a.attname AS name FROM pg_index i CROSS JOIN LATERAL "
                                           "unnest(i.indkey::int2[]) WITH ORDINALITY AS k(n, p) "
                                           "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = "
                                           "k.n WHERE i.indrelid = " +
                                               rel + " AND i.indisprimary ORDER BY k.p"));
    // An index behind a primary key, unique or exclusion constraint is left out, because adding
    // the constraint builds it again. The type list matters: a foreign key's conindid names the
    // index it refers to, so a table that references itself through a plain unique index would
    // otherwise lose that index.
    QUORV_CO_TRY(
        Rows indexes,
        co_await introspect_query(
            conn, "SELECT pg_get_indexdef(i.indexrelid) AS def FROM pg_index i WHERE i.indrelid = " + rel +
                      " AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conrelid = i.indrelid AND "
                      "c.conindid = i.indexrelid AND c.contype IN ('p', 'u', 'x')) "
                      "ORDER BY i.indexrelid::regclass::text"));
    // Both arrays are unnested side by side, which pairs the n-th column with the n-th referenced
    // one. The sort by name and position is what add_key_column relies on.
    QUORV_CO_TRY(Rows keys,
                 co_await introspect_query(
                     conn,
                     "SELECT c.conname AS name, nr.nspname AS refschema, r.relname AS reftable, "
                     "a.attname AS col, b.attname AS refcol, c.confdeltype AS del, c.confupdtype AS upd "
                     "FROM pg_constraint c JOIN pg_class r ON r.oid = c.confrelid "
                     "JOIN pg_namespace nr ON nr.oid = r.relnamespace "
                     "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(col, refcol, i) "
                     "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.col "
                     "JOIN pg_attribute b ON b.attrelid = c.confrelid AND b.attnum = k.refcol "
                     "WHERE c.conrelid = " +
                         rel + " AND c.contype = 'f' ORDER BY c.conname, k.i"));
    // Internal triggers are those PostgreSQL makes itself to enforce constraints; they come back
    // with the constraint.
    QUORV_CO_TRY(Rows triggers,
                 co_await introspect_query(conn,
                                           "SELECT pg_get_triggerdef(oid) AS def FROM pg_trigger "
                                           "WHERE tgrelid = " +
                                               rel + " AND NOT tgisinternal ORDER BY tgname"));

    const std::string qualified = quote_qualified_name(e, schema_of(out.schema), table);
    std::string create = "CREATE TABLE " + qualified + " (";
    // A sequence the table's column owns is owned again, so its reset after the rows finds it.
    std::vector<std::string> owned;
    // Shared by the column loop and the constraint loop, so the first item written gets no comma
    // even in a table without columns.
    bool first = true;
    for (const IntrospectionRow& row : columns) {
        DumpColumn column;
        column.name = row_text_or_empty(row, "name");
        const std::string gen = row_text_or_empty(row, "gen");
        const std::string ident = row_text_or_empty(row, "ident");
        const std::optional<std::string> dflt = row_text(row, "dflt");
        column.generated = !gen.empty();
        // A serial column is no identity; it shows only through a default such as
        // nextval('orders_id_seq'::regclass).
        column.autoIncrement = !ident.empty() || (dflt && dflt->starts_with("nextval("));
        create += first ? "\n  " : ",\n  ";
        first = false;
        create += quote_sql_ident(e, column.name) + " " + row_text_or_empty(row, "type");
        if (ident == "a") {
            create += " GENERATED ALWAYS AS IDENTITY";
            // PostgreSQL rejects explicit values for such a column unless the INSERT says
            // OVERRIDING SYSTEM VALUE, so the table carries a note of it.
            out.identityAlways = true;
        } else if (ident == "d") {
            create += " GENERATED BY DEFAULT AS IDENTITY";
        } else if (column.generated && dflt) {
            // The catalogue keeps a generated column's expression where other columns have their
            // default, so this case must come before the plain DEFAULT.
            create += " GENERATED ALWAYS AS (" + *dflt + ") STORED";
        } else if (dflt) {
            create += " DEFAULT " + *dflt;
        }
        if (row_flag(row, "notnull")) create += " NOT NULL";
        // The server returns the sequence name already qualified and quoted, so it goes into the
        // statement as it is.
        if (const auto seq = row_text(row, "seq"))
            owned.push_back("ALTER SEQUENCE " + *seq + " OWNED BY " + qualified + "." +
                            quote_sql_ident(e, column.name));
        out.columns.push_back(std::move(column));
    }
    for (const IntrospectionRow& row : constraints) {
        create += first ? "\n  " : ",\n  ";
        first = false;
        create += "CONSTRAINT " + quote_sql_ident(e, row_text_or_empty(row, "name")) + " " +
                  row_text_or_empty(row, "def");
    }
    create += "\n)";
    out.create.push_back(std::move(create));
    // These follow CREATE TABLE because OWNED BY names a column that must already exist.
    for (std::string& statement : owned) out.create.push_back(std::move(statement));
    for (const IntrospectionRow& row : key) out.primaryKey.push_back(row_text_or_empty(row, "name"));
    for (const IntrospectionRow& row : indexes) out.indexes.push_back(row_text_or_empty(row, "def"));
    for (const IntrospectionRow& row : keys) {
        DumpForeignKey k;
        k.name = row_text_or_empty(row, "name");
        k.columns.push_back(row_text_or_empty(row, "col"));
        k.refSchema = row_text(row, "refschema");
        k.refTable = row_text_or_empty(row, "reftable");
        k.refColumns.push_back(row_text_or_empty(row, "refcol"));
        k.onDelete = pg_action(row_text_or_empty(row, "del"));
        k.onUpdate = pg_action(row_text_or_empty(row, "upd"));
        add_key_column(out.foreignKeys, std::move(k));
    }
    for (const IntrospectionRow& row : triggers) out.triggers.push_back(row_text_or_empty(row, "def"));
    co_return out;
}

// SHOW CREATE TABLE without its FOREIGN KEY lines (they are added after every table's rows).
std::string without_foreign_keys(std::string_view create) {
    // Works on the layout MySQL prints, with one definition per line, indented by two spaces.
    std::vector<std::string_view> lines;
    while (!create.empty()) {
        const std::size_t end = create.find('\n');
        lines.push_back(create.substr(0, end));
        if (end == std::string_view::npos) break;
        create.remove_prefix(end + 1);
    }
    std::vector<std::string> kept;
    for (std::string_view line : lines) {
        // CHECK constraints also start with CONSTRAINT, so the second test is needed to keep them.
        if (line.starts_with("  CONSTRAINT ") && line.find(" FOREIGN KEY (") != std::string_view::npos)
            continue;
        kept.emplace_back(line);
    }
    // Dropping the last definitions leaves a comma before the closing line: "PRIMARY KEY (`id`),"
    // followed by ") ENGINE=InnoDB" would not parse, so the comma goes. Starting at 1 keeps i - 1
    // in range.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].starts_with(")") && kept[i - 1].ends_with(",")) kept[i - 1].pop_back();
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '\n';
        out += kept[i];
    }
    return out;
}

// Takes the CREATE text from the server and reads the rest from information_schema. Without a
// schema the connection's current database is meant, through DATABASE(). The result's schema stays
// unset, in line with SHOW CREATE TABLE, which prints the table's name without its database.
asio::awaitable<Result<DumpTable>> load_mysql(SqlConn& conn, Engine e, std::optional<std::string> schema,
                                              std::string table) {
    const std::string db = schema ? *schema : std::string();
    // Built before any co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    const std::string schema_literal = schema ? literal(e, db) : std::string("DATABASE()");
    const std::string where_db = "TABLE_SCHEMA = " + schema_literal;
    const std::string show = "SHOW CREATE TABLE " + quote_qualified_name(e, schema_of(schema), table);
    const std::string where = where_db + " AND TABLE_NAME = " + literal(e, table);
    DumpTable out;
    out.name = table;

    QUORV_CO_TRY(QueryResult shown, co_await fetch_rows(conn, show, 1));
    // The statement is the second column of the single row; the tests run in this order because
    // each one makes the next access valid.
    if (shown.rows.empty() || shown.rows.front().size() < 2 || !shown.rows.front()[1])
        co_return make_error(Errc::not_found, "The table " + table + " has no definition");
    out.create.push_back(without_foreign_keys(*shown.rows.front()[1]));

    QUORV_CO_TRY(Rows columns, co_await introspect_query(conn,
                                                         "SELECT COLUMN_NAME AS name, EXTRA AS extra FROM "
                                                         "information_schema.COLUMNS WHERE " +
                                                             where + " ORDER BY ORDINAL_POSITION"));
    for (const IntrospectionRow& row : columns) {
        const std::string extra = row_text_or_empty(row, "extra");
        out.columns.push_back(DumpColumn{row_text_or_empty(row, "name"),
                                         extra.find("GENERATED") != std::string::npos,
                                         extra.find("auto_increment") != std::string::npos});
    }
    // MySQL gives the primary key the fixed name PRIMARY, so no lookup of the constraint's name is
    // needed.
    QUORV_CO_TRY(Rows key, co_await introspect_query(conn,
                                                     "SELECT COLUMN_NAME AS name FROM "
                                                     "information_schema.KEY_COLUMN_USAGE WHERE " +
                                                         where +
                                                         " AND CONSTRAINT_NAME = 'PRIMARY' "
                                                         "ORDER BY ORDINAL_POSITION"));
    for (const IntrospectionRow& row : key) out.primaryKey.push_back(row_text_or_empty(row, "name"));

    // Both joined tables have a TABLE_NAME column, so the names need the alias. Prefixing works
    // because where_db starts with its column name: "k." gives k.TABLE_SCHEMA = 'shop'.
    const std::string k_where = "k." + where_db + " AND k.TABLE_NAME = " + literal(e, table);
    // KEY_COLUMN_USAGE lists primary and unique keys too; only foreign keys have a referenced
    // table. The delete and update rules are joined in from REFERENTIAL_CONSTRAINTS, and the sort
    // groups the rows for add_key_column.
    QUORV_CO_TRY(Rows keys,
                 co_await introspect_query(
                     conn,
                     "SELECT k.CONSTRAINT_NAME AS name, k.COLUMN_NAME AS col, k.REFERENCED_TABLE_SCHEMA AS "
                     "refschema, k.REFERENCED_TABLE_NAME AS reftable, k.REFERENCED_COLUMN_NAME AS refcol, "
                     "r.DELETE_RULE AS del, r.UPDATE_RULE AS upd FROM information_schema.KEY_COLUMN_USAGE k "
                     "JOIN information_schema.REFERENTIAL_CONSTRAINTS r ON r.CONSTRAINT_SCHEMA = "
                     "k.CONSTRAINT_SCHEMA AND r.TABLE_NAME = k.TABLE_NAME AND r.CONSTRAINT_NAME = "
                     "k.CONSTRAINT_NAME WHERE " +
                         k_where +
                         " AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.CONSTRAINT_NAME, "
                         "k.ORDINAL_POSITION"));
    for (const IntrospectionRow& row : keys) {
        DumpForeignKey k;
        k.name = row_text_or_empty(row, "name");
        k.columns.push_back(row_text_or_empty(row, "col"));
        // A key into the same database stays unqualified, so the dump restores into any database.
        const std::optional<std::string> ref_schema = row_text(row, "refschema");
        if (ref_schema && (!schema || *ref_schema != db)) k.refSchema = ref_schema;
        k.refTable = row_text_or_empty(row, "reftable");
        k.refColumns.push_back(row_text_or_empty(row, "refcol"));
        // The rules arrive as SQL words such as CASCADE, so no mapping like pg_action is needed.
        k.onDelete = row_text(row, "del");
        k.onUpdate = row_text(row, "upd");
        add_key_column(out.foreignKeys, std::move(k));
    }

    // Sorted by ACTION_ORDER because MySQL fires triggers of the same event and timing in the
    // order they were created, so re-creating them in this order keeps their sequence.
    QUORV_CO_TRY(
        Rows triggers,
        co_await introspect_query(
            conn,
            "SELECT TRIGGER_NAME AS name, ACTION_TIMING AS timing, EVENT_MANIPULATION AS event, "
            "ACTION_STATEMENT AS body FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
                schema_literal + " AND EVENT_OBJECT_TABLE = " + literal(e, table) +
                " ORDER BY ACTION_ORDER, TRIGGER_NAME"));
    for (const IntrospectionRow& row : triggers) {
        // information_schema holds only the parts of a trigger, so the statement is put together
        // again; the body is added unchanged and may itself contain semicolons.
        out.triggers.push_back("CREATE TRIGGER " + quote_sql_ident(e, row_text_or_empty(row, "name")) + " " +
                               row_text_or_empty(row, "timing") + " " + row_text_or_empty(row, "event") +
                               " ON " + quote_sql_ident(e, table) + " FOR EACH ROW " +
                               row_text_or_empty(row, "body"));
    }
    co_return out;
}

// SQLite stores the CREATE texts, so they are copied unchanged. Foreign keys stay inside the
// table's text, and the result's foreignKeys list remains empty.
asio::awaitable<Result<DumpTable>> load_sqlite(SqlConn& conn, std::string table) {
    constexpr Engine e = Engine::sqlite;
    DumpTable out;
    out.name = table;
    QUORV_CO_TRY(Rows create, co_await introspect_query(conn,
                                                        "SELECT sql FROM sqlite_master WHERE type = "
                                                        "'table' AND name = " +
                                                            literal(e, table)));
    // No row means that no table has this name; a view does not match the type filter either.
    if (create.empty() || !row_text(create.front(), "sql"))
        co_return make_error(Errc::not_found, "The table " + table + " has no definition");
    out.create.push_back(row_text_or_empty(create.front(), "sql"));
    QUORV_CO_TRY(Rows columns,
                 co_await introspect_query(conn, "SELECT name, hidden, pk FROM pragma_table_xinfo(" +
                                                     literal(e, table) + ") ORDER BY cid"));
    std::vector<std::pair<std::uint32_t, std::string>> key;
    for (const IntrospectionRow& row : columns) {
        const std::string hidden = row_text_or_empty(row, "hidden");
        DumpColumn column{row_text_or_empty(row, "name"), hidden == "2" || hidden == "3", false};
        // pk is 0 outside the key and otherwise the column's place in it, counted from 1. For a
        // table (a, b) with PRIMARY KEY (b, a) the pairs are (2, a) and (1, b), and sorting them
        // gives b, a. The name must be copied before the column is moved below.
        if (const auto pk = row_u32(row, "pk"); pk && *pk > 0) key.emplace_back(*pk, column.name);
        out.columns.push_back(std::move(column));
    }
    std::ranges::sort(key);
    for (auto& [position, name] : key) out.primaryKey.push_back(std::move(name));
    // Indexes that SQLite creates itself for UNIQUE and PRIMARY KEY have a null sql and return
    // with the table's own text.
    QUORV_CO_TRY(Rows indexes,
                 co_await introspect_query(conn,
                                           "SELECT sql FROM sqlite_master WHERE type = "
                                           "'index' AND tbl_name = " +
                                               literal(e, table) + " AND sql IS NOT NULL ORDER BY name"));
    for (const IntrospectionRow& row : indexes) out.indexes.push_back(row_text_or_empty(row, "sql"));
    QUORV_CO_TRY(Rows triggers, co_await introspect_query(conn,
                                                          "SELECT sql FROM sqlite_master WHERE type = "
                                                          "'trigger' AND tbl_name = " +
                                                              literal(e, table) + " ORDER BY name"));
    for (const IntrospectionRow& row : triggers) out.triggers.push_back(row_text_or_empty(row, "sql"));
    co_return out;
}

}  // namespace

// MySQL and MariaDB share a loader, which is given the engine because quoting depends on it. The
// schema is not used for SQLite. The engines without a loader leave the switch and get the
// unavailable error.
asio::awaitable<Result<DumpTable>> CatalogTableSource::load(SqlConn& conn, Engine engine,
                                                            std::optional<std::string> schema,
                                                            std::string table) {
    switch (engine) {
        case Engine::postgres:
            co_return co_await load_postgres(conn, std::move(schema), std::move(table));
        case Engine::mysql:
        case Engine::mariadb:
            co_return co_await load_mysql(conn, engine, std::move(schema), std::move(table));
        case Engine::sqlite:
            co_return co_await load_sqlite(conn, std::move(table));
        case Engine::mssql:
        case Engine::redis:
            break;
    }
    co_return make_error(Errc::unavailable, "The server's catalogue of " + std::string(engine_label(engine)) +
                                                " is not read here; its tables come through their designs");
}

}  // namespace quorv::db
