// SQL Server's renames on the scripted TDS peer: a table whose name holds a dot is named to
// sp_rename in brackets, inside the design's own transaction.
#include <gtest/gtest.h>

#include <algorithm>

#include "design_builders.hpp"
#include "design_peers.hpp"
#include "peers/db_sessions.hpp"
#include "peers/tds_script_server.hpp"

namespace quorv::db::design_test {
namespace {

using ::design_test::as_loaded;
using ::design_test::col;
using ::design_test::table;
using testpeers::TdsReply;

// The peer only answers scripted batches, so the test fixes the exact SQL text as well as the
// order in which it is sent.
TEST_F(DesignCase, MssqlRenamesATableNamedWithADot) {
    auto server = testpeers::TdsScriptServer::start();
    // sp_rename splits its first argument at dots. Without brackets, dbo.a.b would read as object
    // b in a schema a, so the name is quoted part by part. The new name is taken literally and
    // needs no brackets.
    const std::string rename_table = "EXEC sp_rename N'[dbo].[a.b]', N'c'";
    // The table is renamed first, so the column is addressed through the new table name c. No part
    // of dbo.c.x holds a dot, hence no brackets.
    const std::string rename_column = "EXEC sp_rename N'dbo.c.x', N'y', 'COLUMN'";
    for (const std::string& sql :
         {std::string("BEGIN TRANSACTION"), rename_table, rename_column, std::string("COMMIT TRANSACTION")})
        server->on(sql, TdsReply().done(0));
    auto conn = testpeers::mssql_session(rt_, *server);
    ASSERT_TRUE(conn);

    const TableDesign loaded = as_loaded(table("a.b", {col("x", "int")}));
    TableDesign next = loaded;
    next.name = "c";
    next.columns[0].name = "y";
    Status renamed = apply(*conn, Engine::mssql, loaded, next);
    ASSERT_TRUE(renamed.ok()) << renamed.message();
    // The driver follows every batch with its own SELECT @@ROWCOUNT.
    std::vector<std::string> batches = server->batches();
    std::erase(batches, "SELECT @@ROWCOUNT");
    // Batches sent while the session was being opened come before BEGIN TRANSACTION and are
    // skipped. Everything from there to the end is compared, so an extra statement would fail the
    // test too.
    const auto begun = std::find(batches.begin(), batches.end(), "BEGIN TRANSACTION");
    ASSERT_NE(begun, batches.end());
    EXPECT_EQ(
        std::vector<std::string>(begun, batches.end()),
        (std::vector<std::string>{"BEGIN TRANSACTION", rename_table, rename_column, "COMMIT TRANSACTION"}));
}

TEST_F(DesignCase, MssqlFailingStatementRollsBack) {
    auto server = testpeers::TdsScriptServer::start();
    // COMMIT TRANSACTION gets no scripted reply here, as a failed rename must lead to the rollback
    // instead.
    for (const char* sql : {"BEGIN TRANSACTION", "ROLLBACK TRANSACTION"}) server->on(sql, TdsReply().done(0));
    server->on("EXEC sp_rename N'dbo.t', N'u'",
               TdsReply().error(15248,
                                "Either the parameter @objname is ambiguous "
                                "or the claimed @objtype (OBJECT) is wrong."));
    auto conn = testpeers::mssql_session(rt_, *server);
    ASSERT_TRUE(conn);
    const TableDesign loaded = as_loaded(table("t", {col("x", "int")}));
    TableDesign next = loaded;
    next.name = "u";
    Status failed = apply(*conn, Engine::mssql, loaded, next);
    ASSERT_FALSE(failed.ok());
    // The number counts the design's own statements: the rename is Statement 1 although BEGIN
    // TRANSACTION was sent before it.
    EXPECT_TRUE(failed.message().starts_with("Statement 1 failed, nothing was changed: "))
        << failed.message();
    EXPECT_NE(failed.message().find("@objname is ambiguous"), std::string::npos) << failed.message();
    // The message only claims that nothing was changed; this checks that the rollback really
    // reached the server.
    EXPECT_TRUE(server->wait_for_batch("ROLLBACK TRANSACTION"));
}

}  // namespace
}  // namespace quorv::db::design_test
