// SQLite files: a backup restored into a new empty file gives the same stored schema and rows;
// a restore's progress, its stop, and keepGoing against a failing statement.
#include "jobs_fixture.hpp"

namespace quorv::db::jobs_test {
namespace {

class SqliteJobs : public JobCase {
  protected:
    std::unique_ptr<SqlConn> shop() {
        auto conn = sqlite_session(dir_ / "shop.db", true);
        // NOLINTBEGIN(bugprone-suspicious-missing-comma): long statements are split across lines
        exec(*conn,
             {"CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
              "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, customer INTEGER REFERENCES "
              "customers (id) ON DELETE CASCADE, qty INTEGER NOT NULL DEFAULT 1 CHECK (qty > 0), note "
              "TEXT, doubled INTEGER GENERATED ALWAYS AS (qty * 2) VIRTUAL, photo BLOB)",
              "CREATE INDEX orders_qty ON orders (qty DESC) WHERE qty > 2", "CREATE TABLE audit (what TEXT)",
              "CREATE TRIGGER orders_audit AFTER INSERT ON orders BEGIN INSERT INTO audit VALUES ('order ' "
              "|| NEW.id); INSERT INTO audit VALUES ('again'); END",
              "CREATE VIEW big AS SELECT id FROM orders WHERE qty > 5",
              "INSERT INTO customers (name) VALUES ('ann'), ('bo''b'), ('back\\slash')",
              "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 1200) INSERT INTO "
              "orders (customer, qty, note, photo) SELECT 1 + n % 3, 1 + n % 9, CASE WHEN n % 4 = 0 THEN "
              "NULL ELSE 'n' || n END, CASE WHEN n % 5 = 0 THEN X'00ff10' END FROM g"});
        // NOLINTEND(bugprone-suspicious-missing-comma)
        return conn;
    }
    std::vector<std::string> design(SqlConn& conn) {
        return rows(conn,
                    "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master WHERE name NOT LIKE "
                    "'sqlite_%' ORDER BY type, name");
    }
    std::vector<std::string> counts(SqlConn& conn) {
        return rows(conn,
                    "SELECT (SELECT COUNT(*) FROM customers), (SELECT COUNT(*) FROM orders), (SELECT "
                    "COUNT(*) FROM audit), (SELECT SUM(qty) FROM orders), (SELECT group_concat(hex(photo)) "
                    "FROM orders), (SELECT group_concat(name) FROM customers), (SELECT seq FROM "
                    "sqlite_sequence WHERE name = 'orders')");
    }
    static DumpRequest everything() {
        return DumpRequest{Engine::sqlite, "main", std::nullopt,
                           DumpOptions{std::nullopt, true, true, true, true}};
    }
};

TEST_F(SqliteJobs, BackupThenRestoreIntoANewFileGivesTheSameSchemaAndRows) {
    auto source = shop();
    const auto path = dir_ / "shop.sql";
    JobRecord backup;
    auto summary = back_up(*source, everything(), path, backup);
    ASSERT_TRUE(summary.ok()) << summary.message();
    EXPECT_EQ(summary->tables, 3U);
    EXPECT_EQ(summary->rows, 3U + 1200U + 2400U);
    backup.expect_progress_then_one_end("done");
    const std::string text = read(path);
    EXPECT_NE(text.find("\nPRAGMA foreign_keys = OFF;\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("PRAGMA foreign_keys = ON;\n"));
    EXPECT_EQ(text.find("ALTER TABLE"), std::string::npos);  // foreign keys stay inside CREATE TABLE
    EXPECT_NE(text.find("X'00ff10'"), std::string::npos);

    auto target = sqlite_session(dir_ / "copy.db", true);
    JobRecord restored;
    auto ran = restore(*target, Engine::sqlite, path, false, restored);
    ASSERT_TRUE(ran.ok()) << ran.message();
    EXPECT_TRUE(ran->failed.empty());
    restored.expect_progress_then_one_end("done");
    EXPECT_EQ(design(*target), design(*source));
    // sqlite_sequence is filled by the rows inserted with their ids.
    EXPECT_EQ(counts(*target), counts(*source));
}

// A script of 60 statements whose 2nd and 5th fail.
std::string sixty_statements() {
    std::string script = "CREATE TABLE t (v INTEGER);\nINSERT INTO missing VALUES (1);\n";
    for (int i = 3; i <= 60; ++i)
        script += i == 5 ? std::string("INSERT INTO t VALUES ('") + std::string(200, 'x') + "', 2, 3);\n"
                         : "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
    return script;
}

TEST_F(SqliteJobs, KeepGoingCollectsFailuresElseTheFirstEndsTheRun) {
    const auto path = dir_ / "script.sql";
    write(path, sixty_statements());
    const std::string second =
        "Statement 2 (INSERT INTO missing VALUES (1)\xE2\x80\xA6): no such table: missing";
    {
        auto conn = sqlite_session(dir_ / "a.db", true);
        JobRecord record;
        auto ran = restore(*conn, Engine::sqlite, path, true, record);
        ASSERT_TRUE(ran.ok()) << ran.message();
        EXPECT_EQ(ran->statements, 58U);
        EXPECT_EQ(ran->rows, 57U);
        ASSERT_EQ(ran->failed.size(), 2U);
        EXPECT_EQ(ran->failed[0], second);
        EXPECT_TRUE(ran->failed[1].starts_with("Statement 5 (INSERT INTO t VALUES ('" + std::string(97, 'x') +
                                               "\xE2\x80\xA6): "))
            << ran->failed[1];
        EXPECT_EQ(record.events, (std::vector<std::string>{
                                     R"({"kind":"progress","step":"Running","done":0,"total":60,"rows":0})",
                                     R"({"kind":"progress","step":"Running","done":25,"total":60,"rows":22})",
                                     R"({"kind":"progress","step":"Running","done":50,"total":60,"rows":47})",
                                     R"({"kind":"progress","step":"Done","done":60,"total":60,"rows":57})",
                                     R"({"kind":"done","tables":0,"rows":57,"statements":58,"failed":[")" +
                                         second + R"(",")" + ran->failed[1] + R"("]})"}));
    }
    {
        auto conn = sqlite_session(dir_ / "b.db", true);
        JobRecord record;
        auto ran = restore(*conn, Engine::sqlite, path, false, record);
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.message(), second);
        EXPECT_EQ(record.kinds(), (std::vector<std::string>{"progress", "failed"}));
        // The first statement stays applied.
        EXPECT_EQ(rows(*conn, "SELECT COUNT(*) FROM t"), (std::vector<std::string>{"0"}));
    }
}

TEST_F(SqliteJobs, AStopEndsTheRestoreBetweenStatements) {
    const auto path = dir_ / "script.sql";
    write(path, sixty_statements());
    auto conn = sqlite_session(dir_ / "c.db", true);
    JobRecord record;
    // Raised by the second progress event, sent before statement 26 runs.
    auto ran = restore(*conn, Engine::sqlite, path, true, record, 2);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.message(), "Stopped after 26 of 60 statements");
    EXPECT_EQ(record.kinds(), (std::vector<std::string>{"progress", "progress", "failed"}));
    EXPECT_EQ(rows(*conn, "SELECT COUNT(*) FROM t"), (std::vector<std::string>{"23"}));
}

TEST_F(SqliteJobs, AnEmptyScriptIsDoneAtOnce) {
    const auto path = dir_ / "empty.sql";
    write(path, "-- nothing here\n");
    auto conn = sqlite_session(dir_ / "d.db", true);
    JobRecord record;
    auto ran = restore(*conn, Engine::sqlite, path, false, record);
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 R"({"kind":"progress","step":"Done","done":0,"total":0,"rows":0})",
                                 R"({"kind":"done","tables":0,"rows":0,"statements":0,"failed":[]})"}));
}

}  // namespace
}  // namespace quorv::db::jobs_test
