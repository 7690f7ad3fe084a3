// The catalogue's SQL texts: the fixed ones as written, and names and schemas only through the
// engine's quoting (an apostrophe, a backslash, a closing quote of the identifier).
#include <gtest/gtest.h>

#include "db/catalog/queries.hpp"

namespace quorv::db::catalog_sql {
namespace {

// Builds catalogue queries for different engines and compares the text without running it. Fixed
// queries are compared whole, while those that carry a schema literal are mostly searched for the
// fragment around it. An engine that has no such query answers with nullopt, or with an empty list
// in the case of objects, and callers must check for that before using the text.
TEST(CatalogSql, FixedTexts) {
    // Ordering by the comparison in descending order puts public first, since true sorts after
    // false; the rest follow by name.
    EXPECT_EQ(*schemas(Engine::postgres),
              "SELECT nspname AS name FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%' AND nspname <> "
              "'information_schema' ORDER BY nspname = 'public' DESC, 1");
    // The schema argument leaves no trace in the SQLite text. The ESCAPE clause is needed because
    // SQLite's LIKE has no escape character by default, and a bare underscore would match any
    // character.
    EXPECT_EQ(objects(Engine::sqlite, "ignored"),
              std::vector<std::string>{
                  "SELECT name, type AS kind FROM sqlite_master WHERE type IN ('table','view') "
                  "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"});
    EXPECT_EQ(*databases(Engine::mariadb),
              "SELECT SCHEMA_NAME AS name FROM information_schema.SCHEMATA ORDER BY 1");
    EXPECT_EQ(databases(Engine::sqlite), std::nullopt);
    EXPECT_EQ(databases(Engine::redis), std::nullopt);
    for (auto e : {Engine::mysql, Engine::mariadb, Engine::sqlite, Engine::redis})
        EXPECT_EQ(schemas(e), std::nullopt);
    EXPECT_TRUE(objects(Engine::redis, "x").empty());
    EXPECT_EQ(definition(Engine::redis, std::nullopt, "k", "view"), std::nullopt);
    EXPECT_EQ(server_info(Engine::redis), std::nullopt);
    EXPECT_EQ(*server_info(Engine::sqlite),
              "SELECT 'SQLite ' || sqlite_version() AS v, 'main' AS db, NULL AS u");
}

TEST(CatalogSql, SchemaLiterals) {
    EXPECT_NE(objects(Engine::postgres, "O'Brien")[0].find("WHERE n.nspname = 'O''Brien' AND"),
              std::string::npos);
    EXPECT_NE(objects(Engine::postgres, "O'Brien")[1].find("WHERE n.nspname = 'O''Brien' AND"),
              std::string::npos);
    // MySQL reads a backslash in a string as an escape, so it is doubled along with the
    // apostrophe. The SQL Server and PostgreSQL literals below keep it single.
    EXPECT_NE(objects(Engine::mysql, "O'Br\\ien")[0].find("TABLE_SCHEMA = 'O''Br\\\\ien' ORDER BY 1"),
              std::string::npos);
    EXPECT_NE(objects(Engine::mariadb, "O'Brien")[1].find("ROUTINE_SCHEMA = 'O''Brien' ORDER BY 1"),
              std::string::npos);
    EXPECT_NE(objects(Engine::mssql, "O'Br\\ien")[0].find("SCHEMA_ID(N'O''Br\\ien')"), std::string::npos);
    EXPECT_NE(objects(Engine::postgres, "a\\b")[0].find("= 'a\\b' AND"), std::string::npos);
}

TEST(CatalogSql, Definitions) {
    EXPECT_EQ(*definition(Engine::postgres, std::nullopt, "v", "view"),
              "SELECT 'CREATE OR REPLACE VIEW ' || '\"public\".\"v\"' || ' AS' || chr(10) || "
              "pg_get_viewdef('\"public\".\"v\"'::regclass, true) AS def");
    // Two layers of quoting apply in order. The identifier rule turns m"v into "m""v", then the
    // string literal around the whole name doubles the apostrophe of s'x.
    EXPECT_EQ(*definition(Engine::postgres, "s'x", "m\"v", "materializedView"),
              "SELECT 'CREATE MATERIALIZED VIEW ' || '\"s''x\".\"m\"\"v\"' || ' AS' || chr(10) || "
              "pg_get_viewdef('\"s''x\".\"m\"\"v\"'::regclass, true) AS def");
    // A routine is found by the name-and-arguments form that the object list gave it.
    EXPECT_EQ(*definition(Engine::postgres, std::nullopt, "add(integer, integer)", "function"),
              "SELECT pg_get_functiondef(p.oid) AS def FROM pg_proc p JOIN pg_namespace n ON n.oid = "
              "p.pronamespace WHERE n.nspname = 'public' AND (p.proname || '(' || "
              "pg_get_function_identity_arguments(p.oid) || ')' = 'add(integer, integer)' OR p.proname || "
              "'(' || oidvectortypes(p.proargtypes) || ')' = 'add(integer, integer)')");
    // The doubled apostrophe keeps the rest of the name inside the literal, so it is compared as
    // text and does not end the string.
    EXPECT_NE(
        definition(Engine::postgres, "app", "f(text) '); DROP TABLE t; --", "procedure")
            ->find("n.nspname = 'app' AND (p.proname || '(' || pg_get_function_identity_arguments(p.oid) "
                   "|| ')' = 'f(text) ''); DROP TABLE t; --' OR"),
        std::string::npos);
    EXPECT_EQ(*definition(Engine::mysql, "shop", "v`1", "view"), "SHOW CREATE VIEW `shop`.`v``1`");
    EXPECT_EQ(*definition(Engine::mariadb, std::nullopt, "p", "procedure"), "SHOW CREATE PROCEDURE `p`");
    // An empty schema drops the qualifier, and a kind without a statement of its own, here table,
    // falls to SHOW CREATE FUNCTION.
    EXPECT_EQ(*definition(Engine::mariadb, "", "f", "table"), "SHOW CREATE FUNCTION `f`");
    EXPECT_EQ(*definition(Engine::sqlite, "main", "it's", "view"),
              "SELECT sql AS def FROM sqlite_master WHERE name = 'it''s'");
    // Without a schema the name is qualified with dbo, whereas the empty schema in the next check
    // leaves it unqualified. The closing bracket is doubled by the identifier rule and the
    // apostrophe by the literal.
    EXPECT_EQ(*definition(Engine::mssql, std::nullopt, "o]'k", "view"),
              "SELECT OBJECT_DEFINITION(OBJECT_ID(N'[dbo].[o]]''k]')) AS def");
    EXPECT_EQ(*definition(Engine::mssql, "", "x", "view"),
              "SELECT OBJECT_DEFINITION(OBJECT_ID(N'[x]')) AS def");
}

}  // namespace
}  // namespace quorv::db::catalog_sql
