// SQLite files: a backup restored into a new empty file gives the same schema (columns, keys,
// UNIQUE constraints, expression and partial indexes, checks, triggers, views) and rows; a
// restore's progress, its stop, and keepGoing against a failing statement.
#include <algorithm>

#include "db/design_load/design_load.hpp"
#include "jobs_fixture.hpp"
#include "peers/process.hpp"
#include "records/records.hpp"

namespace quorv::db::jobs_test {
namespace {

// Runs backups and restores against real SQLite files in the test's own directory and compares
// what comes out. One path makes a source database, dumps it to a script, runs that script on a
// second database and then queries both with the same statements, so the source serves as the
// expected value. The other path skips the dump and feeds a generated script to the restore, where
// the number of each statement is known and the counts can be worked out by hand. A JobRecord
// collects the events of each job, and a fresh one goes with each run because the checks look at
// the whole list.
class SqliteJobs : public JobCase {
  protected:
    // Builds the source database. The 1200 orders come from a recursive query: qty runs from 1 to
    // 9, every fourth note is NULL (UNIQUE lets NULLs repeat) and every fifth row has a photo. The
    // trigger exists before the orders go in, so each order adds two audit rows, 2400 in all.
    std::unique_ptr<SqlConn> shop() {
        auto conn = sqlite_session(dir_ / "shop.db", true);
        // NOLINTBEGIN(bugprone-suspicious-missing-comma): long statements are split across lines
        exec(*conn,
             {"CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
              "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, customer INTEGER REFERENCES "
              "customers (id) ON DELETE CASCADE, qty INTEGER NOT NULL DEFAULT 1 CHECK (qty > 0), note "
              "TEXT, doubled INTEGER GENERATED ALWAYS AS (qty * 2) VIRTUAL, photo BLOB, UNIQUE (customer, "
              "note))",
              "CREATE INDEX orders_qty ON orders (qty DESC) WHERE qty > 2",
              "CREATE INDEX customers_lower ON customers (lower(name), id DESC)",
              "CREATE TABLE audit (what TEXT)",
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
    // The schema as the engine reports it: each table's columns, indexes (automatic ones of UNIQUE
    // constraints included, by their key parts) and foreign keys, the texts of triggers and views,
    // and each table's loaded design for what only its CREATE texts hold (checks, expressions).
    std::vector<std::string> design(SqlConn& conn) {
        std::vector<std::string> out;
        auto add = [&](const std::string& sql) {
            for (std::string& row : rows(conn, sql)) out.push_back(std::move(row));
        };
        const std::string tables = " FROM sqlite_master m, ";
        // Leaves out the engine's own tables, such as the sqlite_sequence that AUTOINCREMENT
        // brings.
        const std::string only_tables = " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'";
        add("SELECT m.name, c.cid, c.name, lower(c.type), c.\"notnull\", c.dflt_value, c.pk, c.hidden" +
            tables + "pragma_table_xinfo(m.name) c" + only_tables + " ORDER BY 1, 2");
        // x.key = 1 keeps the key parts and drops the rowid that SQLite appends to an index.
        // Sorting by column 6, the seqno, keeps the parts in key order.
        add("SELECT m.name, l.name, l.\"unique\", l.origin, l.partial, x.seqno, x.cid, x.name, x.\"desc\"" +
            tables + "pragma_index_list(m.name) l, pragma_index_xinfo(l.name) x" + only_tables +
            " AND x.key = 1 ORDER BY 1, 2, 6");
        add("SELECT m.name, f.id, f.seq, f.\"table\", f.\"from\", f.\"to\", f.on_update, f.on_delete" +
            tables + "pragma_foreign_key_list(m.name) f" + only_tables + " ORDER BY 1, 2, 3");
        // Triggers and views are compared by their exact text, so even a change of spacing in the
        // copy would show.
        add("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY "
            "1, 2");
        for (const std::string& table :
             rows(conn, "SELECT m.name FROM sqlite_master m" + only_tables + " ORDER BY 1")) {
            auto loaded = run(load_table_design(conn, Engine::sqlite, std::nullopt, table));
            // EXPECT rather than ASSERT, since ASSERT returns without a value and this method
            // returns a vector. A table that fails to load adds no entry, but the test has failed
            // by then.
            EXPECT_TRUE(loaded.ok()) << loaded.message();
            if (loaded) out.push_back(records::to_json(*loaded));
        }
        return out;
    }
    // Gives one row of seven values. hex of a NULL photo is an empty string, not NULL, so
    // group_concat keeps an empty entry for it and a photo moved to another order changes the
    // result.
    std::vector<std::string> counts(SqlConn& conn) {
        return rows(conn,
                    "SELECT (SELECT COUNT(*) FROM customers), (SELECT COUNT(*) FROM orders), (SELECT "
                    "COUNT(*) FROM audit), (SELECT SUM(qty) FROM orders), (SELECT group_concat(hex(photo)) "
                    "FROM orders), (SELECT group_concat(name) FROM customers), (SELECT seq FROM "
                    "sqlite_sequence WHERE name = 'orders')");
    }
    static DumpRequest everything() {
        // An empty first option names no tables, which here means all of them: the test below
        // expects three tables from this request.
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
    // Customers, orders and audit rows. The audit rows are dumped as data, so a trigger that fired
    // during the restore would leave the copy with more than 2400 of them.
    EXPECT_EQ(summary->rows, 3U + 1200U + 2400U);
    backup.expect_progress_then_one_end("done");
    const std::string text = read(path);
    // Enforcement has to be off while rows load, or an order inserted before its customer would be
    // refused; the last line of the script turns it on again.
    EXPECT_NE(text.find("\nPRAGMA foreign_keys = OFF;\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("PRAGMA foreign_keys = ON;\n"));
    EXPECT_EQ(text.find("ALTER TABLE"), std::string::npos);       // foreign keys stay inside CREATE TABLE
    // SQLite reserves names that begin with sqlite_, so a CREATE INDEX with such a name would fail
    // on restore.
    EXPECT_EQ(text.find("sqlite_autoindex"), std::string::npos);  // UNIQUE stays inside it too
    EXPECT_NE(text.find("X'00ff10'"), std::string::npos);

    auto target = sqlite_session(dir_ / "copy.db", true);
    JobRecord restored;
    auto ran = restore(*target, Engine::sqlite, path, false, restored);
    ASSERT_TRUE(ran.ok()) << ran.message();
    EXPECT_TRUE(ran->failed.empty());
    restored.expect_progress_then_one_end("done");
    const std::vector<std::string> schema = design(*source);
    EXPECT_EQ(design(*target), schema);
    // The UNIQUE constraint is the table's own again, the expression index has its expression.
    const auto has = [&](const std::string& row) { return std::ranges::find(schema, row) != schema.end(); };
    // The fields are table, index, unique, origin, partial, seqno, cid, column and desc. Origin u
    // marks a UNIQUE constraint; note is the second key part (seqno 1) and column 3, counting id
    // as 0.
    EXPECT_TRUE(has("orders | sqlite_autoindex_orders_1 | 1 | u | 0 | 1 | 3 | note | 0"))
        << testing::PrintToString(schema);
    // A cid of -2 with no name is how SQLite reports an expression, here lower(name); origin c
    // means CREATE INDEX.
    EXPECT_TRUE(has("customers | customers_lower | 0 | c | 0 | 0 | -2 | <null> | 0"));
    EXPECT_TRUE(has("customers | customers_lower | 0 | c | 0 | 1 | 0 | id | 1"));
    // sqlite_sequence is filled by the rows inserted with their ids.
    EXPECT_EQ(counts(*target), counts(*source));
}

// A column without a declared type keeps values of every storage class as they are; the copy has
// such a column again and the same values. The file is made by the sqlite3 tool.
TEST_F(SqliteJobs, AColumnWithoutATypeIsBackedUpAndRestoredWithItsValues) {
    const auto made = dir_ / "loose.db";
    const auto tool = testpeers::run(
        {"/usr/bin/sqlite3", made.string(),
         "CREATE TABLE loose (id INTEGER PRIMARY KEY, anything, note TEXT);"
         "CREATE TABLE bare (a, b);"
         "INSERT INTO loose VALUES (1, 42, 'int'), (2, '42', 'text'), (3, X'00ff2a', 'blob'), (4, NULL, "
         "'null'),"
         "(5, 2.5, 'real'), (6, -9223372036854775808, 'min'), (7, '', 'empty'), (8, X'', 'no bytes'),"
         "(9, 'it''s \\ a'||char(10)||'b', 'quotes'), (10, '0x41', 'hex-like text');"
         "INSERT INTO bare VALUES (1, 'one'), (X'01', 1.0), (NULL, NULL);"});
    ASSERT_EQ(tool.status, 0) << tool.output;
    auto source = sqlite_session(made, false);
    ASSERT_TRUE(source);
    const auto path = dir_ / "loose.sql";
    JobRecord backup;
    auto summary = back_up(*source, everything(), path, backup);
    ASSERT_TRUE(summary.ok()) << summary.message();
    backup.expect_progress_then_one_end("done");
    // Ten rows of loose and three of bare.
    EXPECT_EQ(summary->rows, 13U);

    const auto copy = dir_ / "loose-copy.db";
    auto target = sqlite_session(copy, true);
    JobRecord restored;
    auto ran = restore(*target, Engine::sqlite, path, false, restored);
    ASSERT_TRUE(ran.ok()) << ran.message() << "\n" << read(path);
    restored.expect_progress_then_one_end("done");
    // Closes the connection before the tool opens the same file.
    target.reset();

    // Read back by the sqlite3 tool: the declared types (none for the loose columns) and every
    // value with its storage class and bytes.
    const std::string check =
        "SELECT m.name, c.name, '[' || c.type || ']' FROM sqlite_master m, pragma_table_info(m.name) c "
        "WHERE m.type = 'table' ORDER BY 1, c.cid;"
        "SELECT id, typeof(anything), hex(anything), quote(anything), note FROM loose ORDER BY id;"
        "SELECT typeof(a), hex(a), typeof(b), hex(b) FROM bare ORDER BY rowid;";
    // The storage class has to be compared beside the bytes: the integer 42 and the text '42' both
    // have the hex 3432.
    const auto before = testpeers::run({"/usr/bin/sqlite3", made.string(), check});
    const auto after = testpeers::run({"/usr/bin/sqlite3", copy.string(), check});
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_EQ(after.status, 0) << after.output;
    // These checks on the source make sure that the equality below compares real content. The
    // brackets make an empty type visible.
    EXPECT_NE(before.output.find("loose|anything|[]"), std::string::npos) << before.output;
    EXPECT_NE(before.output.find("bare|a|[]"), std::string::npos) << before.output;
    EXPECT_NE(before.output.find("3|blob|00FF2A|X'00FF2A'|blob"), std::string::npos) << before.output;
    EXPECT_EQ(after.output, before.output);
}

// A script of 60 statements whose 2nd and 5th fail.
std::string sixty_statements() {
    std::string script = "CREATE TABLE t (v INTEGER);\nINSERT INTO missing VALUES (1);\n";
    // Starts at 3, so each inserted value equals its statement's number. The fifth gives three
    // values to a table of one column.
    for (int i = 3; i <= 60; ++i)
        script += i == 5 ? std::string("INSERT INTO t VALUES ('") + std::string(200, 'x') + "', 2, 3);\n"
                         : "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
    return script;
}

TEST_F(SqliteJobs, KeepGoingCollectsFailuresElseTheFirstEndsTheRun) {
    const auto path = dir_ / "script.sql";
    write(path, sixty_statements());
    // The escaped bytes are the UTF-8 ellipsis, which follows the quoted statement even when the
    // whole of it fits.
    const std::string second =
        "Statement 2 (INSERT INTO missing VALUES (1)\xE2\x80\xA6): no such table: missing";
    {
        auto conn = sqlite_session(dir_ / "a.db", true);
        JobRecord record;
        auto ran = restore(*conn, Engine::sqlite, path, true, record);
        ASSERT_TRUE(ran.ok()) << ran.message();
        // CREATE TABLE and 57 inserts: 60 statements less the two failures.
        EXPECT_EQ(ran->statements, 58U);
        EXPECT_EQ(ran->rows, 57U);
        ASSERT_EQ(ran->failed.size(), 2U);
        EXPECT_EQ(ran->failed[0], second);
        // The quoted part ends after 120 characters: 23 up to the opening quote, then 97 of the
        // 200 x.
        EXPECT_TRUE(ran->failed[1].starts_with("Statement 5 (INSERT INTO t VALUES ('" + std::string(97, 'x') +
                                               "\xE2\x80\xA6): "))
            << ran->failed[1];
        // done counts failed statements too, while rows does not. After 25 statements, numbers 3
        // to 25 are 23 inserts, less the fifth, which gives 22; after 50 it is 48 less one, 47.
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
        // The run ends at statement 2, long before the progress event at 25.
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
    // Statement 26 still runs, because the stop takes effect after it.
    EXPECT_EQ(ran.message(), "Stopped after 26 of 60 statements");
    EXPECT_EQ(record.kinds(), (std::vector<std::string>{"progress", "progress", "failed"}));
    // Statements 3 to 26 are 24 inserts, and the fifth failed. What ran before the stop stays in
    // the database.
    EXPECT_EQ(rows(*conn, "SELECT COUNT(*) FROM t"), (std::vector<std::string>{"23"}));
}

TEST_F(SqliteJobs, AnEmptyScriptIsDoneAtOnce) {
    const auto path = dir_ / "empty.sql";
    // A comment alone makes no statement, so the total is 0 and no "Running" event is sent.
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
