// The completion queries: the schema looked up, its literal per engine, and the SQLite texts
// (the engine's own tables left out, a table name as a string literal).
#include <gtest/gtest.h>

#include "db/completion/completion.hpp"

namespace quorv::db {
namespace {

TEST(CompletionQueries, TheSchemaIsTheArgumentElseTheDatabase) {
    EXPECT_EQ(completion_schema("appdb", std::nullopt), "appdb");
    EXPECT_EQ(completion_schema("appdb", "public"), "public");
    EXPECT_EQ(completion_sql::schema_columns(Engine::postgres, "appdb"),
              "SELECT TABLE_NAME AS t, COLUMN_NAME AS c FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = "
              "'appdb' ORDER BY TABLE_NAME, ORDINAL_POSITION");
    EXPECT_NE(completion_sql::schema_columns(Engine::mssql, "dbo").find("TABLE_SCHEMA = N'dbo' ORDER"),
              std::string::npos);
    EXPECT_NE(completion_sql::schema_columns(Engine::mariadb, R"(a'b\c)").find(R"(= 'a''b\\c' ORDER)"),
              std::string::npos);
}

TEST(CompletionQueries, SqliteTablesAndColumns) {
    EXPECT_EQ(completion_sql::sqlite_tables(),
              "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' "
              "ESCAPE '\\'");
    EXPECT_EQ(completion_sql::sqlite_columns("it's"), "SELECT name FROM pragma_table_info('it''s')");
}

}  // namespace
}  // namespace quorv::db
