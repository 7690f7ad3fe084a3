// PostgreSQL's engine record.
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"

namespace quorv::db {

namespace postgres_record {

// Relations come first, routines second. The schema is compared as a value, so it is quoted as a
// literal, not an identifier. `rows` is the planner's estimate; aggregates and window functions
// are left out.
std::vector<std::string> objects_sql(Engine engine, std::string_view schema) {
    const std::string s = quote_sql_literal(engine, schema);
    return {
        "SELECT c.relname AS name, c.relkind AS kind, c.reltuples::bigint AS rows, "
        "obj_description(c.oid, "
        "'pg_class') AS comment FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
        "n.nspname = " +
            s + " AND c.relkind IN ('r','p','v','m','S') ORDER BY 1",
        "SELECT p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' AS name, "
        "p.prokind "
        "AS kind FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = " +
            s + " AND p.prokind IN ('f','p') ORDER BY 1"};
}

// Every kind but the two view kinds is taken for a routine, and a missing schema means public.
std::optional<std::string> definition_sql(Engine engine, std::optional<std::string_view> schema,
                                          std::string_view name, std::string_view kind) {
    const std::string_view in = schema.value_or("public");
    if (kind == "view" || kind == "materializedView") {
        // Quoted twice: the parts as identifiers, then the whole as a literal, which serves both
        // as text in the definition and as the regclass to look up.
        const std::string l = quote_sql_literal(engine, quote_qualified_name(engine, in, name));
        // PostgreSQL has no OR REPLACE for materialized views.
        const char* head = kind == "view" ? "SELECT 'CREATE OR REPLACE VIEW ' || "
                                          : "SELECT 'CREATE MATERIALIZED VIEW ' || ";
        return head + l + " || ' AS' || chr(10) || pg_get_viewdef(" + l + "::regclass, true) AS def";
    }
    // The name is the name-and-arguments form of the object list. It is matched against that
    // same form (or the name with the bare argument types) rather than cast to regprocedure,
    // which refuses the parameter names the form holds for a routine whose parameters are
    // named ("scale(x integer)").
    const std::string l = quote_sql_literal(engine, name);
    // Both `scale(x integer)` and `scale(integer)` find the same function; the argument types keep
    // overloads apart.
    return "SELECT pg_get_functiondef(p.oid) AS def FROM pg_proc p JOIN pg_namespace n ON n.oid = "
           "p.pronamespace WHERE n.nspname = " +
           quote_sql_literal(engine, in) +
           " AND (p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' = " + l +
           " OR p.proname || '(' || oidvectortypes(p.proargtypes) || ')' = " + l + ")";
}

// For id 4711, only_query gives SELECT pg_cancel_backend(4711), which ends the running statement
// and leaves the session open; otherwise the whole session is ended.
std::optional<std::string> kill_sql(std::int64_t server_id, bool only_query) {
    return (only_query ? "SELECT pg_cancel_backend(" : "SELECT pg_terminate_backend(") +
           std::to_string(server_id) + ")";
}

std::string rename_table_sql(Engine engine, std::optional<std::string_view> schema, std::string_view current,
                             std::string_view name) {
    // RENAME TO takes a bare name: the table stays in its schema.
    return "ALTER TABLE " + quote_qualified_name(engine, schema, current) + " RENAME TO " +
           quote_sql_ident(engine, name);
}

std::string drop_index_sql(Engine engine, std::string_view table, std::optional<std::string_view> schema,
                           bool constraint, std::string_view name) {
    // An index that backs a constraint cannot be dropped by itself, so the constraint goes and
    // takes it along. `table` is inserted as it stands and must already be quoted SQL.
    if (constraint)
        return "ALTER TABLE " + std::string(table) + " DROP CONSTRAINT " + quote_sql_ident(engine, name);
    return "DROP INDEX " + quote_qualified_name(engine, schema, name);
}

bool binary_type(std::string_view) {
    return false;
}

EngineRecord make_record() {
    EngineRecord r;
    r.engine = Engine::postgres;
    r.product = "PostgreSQL";
    r.log_name = "Postgres";
    r.default_port = 5432;
    r.quoting = QuoteStyle::double_quote;
    r.binary_type = binary_type;
    r.unnamed_database = "postgres";
    // The same process number that kill_sql takes.
    r.server_id_sql = "SELECT pg_backend_pid()";
    // Sets the default for later transactions only. The DISCARD ALL in PgConn::reset() clears it,
    // so a reused connection needs it sent again.
    r.read_only_sql = "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
    r.reopens = true;
    r.databases_sql =
        "SELECT datname AS name FROM pg_database WHERE NOT datistemplate AND datallowconn ORDER BY 1";
    // One backslash before the underscore: the literal prefix pg_.
    r.schemas_sql =
        R"(SELECT nspname AS name FROM pg_namespace WHERE nspname NOT LIKE 'pg\_%' AND nspname <> 'information_schema' ORDER BY nspname = 'public' DESC, 1)";
    r.server_info_sql = "SELECT version() AS v, current_database() AS db, current_user AS u";
    // `secs` counts from the start of the latest query, or from the login when there is none, so
    // for an idle session it is not the idle time.
    r.session_list_sql =
        "SELECT pid AS id, usename AS usr, datname AS db, client_addr::text AS client, "
        "state, EXTRACT(EPOCH FROM (now() - COALESCE(query_start, backend_start)))::bigint "
        "AS secs, query FROM pg_stat_activity WHERE backend_type = 'client backend' "
        "ORDER BY secs DESC NULLS LAST";
    r.objects_sql = objects_sql;
    r.definition_sql = definition_sql;
    r.kill_sql = kill_sql;
    r.rename_table_sql = rename_table_sql;
    r.drop_index_sql = drop_index_sql;
    r.dump_start = "SET client_encoding = 'UTF8';\n";
    return r;
}

}  // namespace postgres_record

// Built once, on the first call, even when threads race for it, and kept to the program's end.
const EngineRecord& postgres_engine() noexcept {
    static const EngineRecord record = postgres_record::make_record();
    return record;
}

}  // namespace quorv::db
