#include "db/catalog/queries.hpp"

#include "db/sql_quote.hpp"

namespace quorv::db::catalog_sql {

std::optional<std::string> databases(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            return "SELECT datname AS name FROM pg_database WHERE NOT datistemplate AND datallowconn ORDER "
                   "BY 1";
        case Engine::mysql:
        case Engine::mariadb:
            return "SELECT SCHEMA_NAME AS name FROM information_schema.SCHEMATA ORDER BY 1";
        case Engine::mssql:
            return "SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name";
        case Engine::sqlite:
        case Engine::redis:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> schemas(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            // One backslash before the underscore: the literal prefix pg_.
            return R"(SELECT nspname AS name FROM pg_namespace WHERE nspname NOT LIKE 'pg\_%' AND nspname <> 'information_schema' ORDER BY nspname = 'public' DESC, 1)";
        case Engine::mssql:
            return "SELECT name FROM sys.schemas WHERE name NOT IN ('sys', 'INFORMATION_SCHEMA', 'guest') "
                   "AND name NOT "
                   "LIKE 'db[_]%' ORDER BY CASE WHEN name = 'dbo' THEN 0 ELSE 1 END, name";
        default:
            return std::nullopt;
    }
}

std::vector<std::string> objects(Engine engine, std::string_view schema) {
    const std::string s = quote_sql_literal(engine, schema);
    switch (engine) {
        case Engine::postgres:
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
        case Engine::mysql:
        case Engine::mariadb:
            return {
                "SELECT TABLE_NAME AS name, TABLE_TYPE AS kind, TABLE_ROWS AS `rows`, TABLE_COMMENT AS "
                "comment "
                "FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                    s + " ORDER BY 1",
                "SELECT ROUTINE_NAME AS name, ROUTINE_TYPE AS kind FROM information_schema.ROUTINES WHERE "
                "ROUTINE_SCHEMA = " +
                    s + " ORDER BY 1"};
        case Engine::sqlite:
            // The schema plays no part: always the main database of the file.
            return {
                R"(SELECT name, type AS kind FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\_%' ESCAPE '\' ORDER BY name)"};
        case Engine::mssql:
            return {
                "SELECT o.name, o.type AS kind, (SELECT SUM(p.rows) FROM sys.partitions p WHERE p.object_id "
                "= "
                "o.object_id AND p.index_id IN (0, 1)) AS rows, CAST(ep.value AS nvarchar(4000)) AS comment "
                "FROM "
                "sys.objects o LEFT JOIN sys.extended_properties ep ON ep.major_id = o.object_id AND "
                "ep.minor_id "
                "= 0 AND ep.name = 'MS_Description' WHERE o.schema_id = SCHEMA_ID(" +
                s +
                ") AND o.type IN ('U','V','P','FN','IF','TF','SO') AND o.is_ms_shipped = 0 ORDER BY o.name"};
        case Engine::redis:
            break;
    }
    return {};
}

std::optional<std::string> definition(Engine engine, std::optional<std::string_view> schema,
                                      std::string_view name, std::string_view kind) {
    switch (engine) {
        case Engine::postgres: {
            const std::string_view in = schema.value_or("public");
            if (kind == "view" || kind == "materializedView") {
                const std::string l = quote_sql_literal(engine, quote_qualified_name(engine, in, name));
                const char* head = kind == "view" ? "SELECT 'CREATE OR REPLACE VIEW ' || "
                                                  : "SELECT 'CREATE MATERIALIZED VIEW ' || ";
                return head + l + " || ' AS' || chr(10) || pg_get_viewdef(" + l + "::regclass, true) AS def";
            }
            // The name is the name-and-arguments form of the object list. It is matched against that
            // same form (or the name with the bare argument types) rather than cast to regprocedure,
            // which refuses the parameter names the form holds for a routine whose parameters are
            // named ("scale(x integer)").
            const std::string l = quote_sql_literal(engine, name);
            return "SELECT pg_get_functiondef(p.oid) AS def FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                   "p.pronamespace WHERE n.nspname = " +
                   quote_sql_literal(engine, in) +
                   " AND (p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' = " + l +
                   " OR p.proname || '(' || oidvectortypes(p.proargtypes) || ')' = " + l + ")";
        }
        case Engine::mysql:
        case Engine::mariadb: {
            const char* keyword = kind == "view" ? "VIEW" : kind == "procedure" ? "PROCEDURE" : "FUNCTION";
            return std::string("SHOW CREATE ") + keyword + " " + quote_qualified_name(engine, schema, name);
        }
        case Engine::sqlite:
            return "SELECT sql AS def FROM sqlite_master WHERE name = " + quote_sql_literal(engine, name);
        case Engine::mssql: {
            const std::string q = quote_qualified_name(engine, schema.value_or("dbo"), name);
            return "SELECT OBJECT_DEFINITION(OBJECT_ID(" + quote_sql_literal(engine, q) + ")) AS def";
        }
        case Engine::redis:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> server_info(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            return "SELECT version() AS v, current_database() AS db, current_user AS u";
        case Engine::mysql:
        case Engine::mariadb:
            return "SELECT VERSION() AS v, DATABASE() AS db, CURRENT_USER() AS u";
        case Engine::sqlite:
            return "SELECT 'SQLite ' || sqlite_version() AS v, 'main' AS db, NULL AS u";
        case Engine::mssql:
            return "SELECT @@VERSION AS v, DB_NAME() AS db, SUSER_SNAME() AS u";
        case Engine::redis:
            break;
    }
    return std::nullopt;
}

}  // namespace quorv::db::catalog_sql
