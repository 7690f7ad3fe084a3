// The risk guard's classes: the table of first words row by row, EXPLAIN, WITH, and SQL Server
// batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql_risk.hpp"
#include "records/records.hpp"

namespace sql_risk_test {

using quorv::db::classify_sql;
using quorv::db::classify_sql_batch;
using quorv::db::Engine;
using quorv::db::Risk;
namespace risk = quorv::db::risk;

// A Danger row matches only if its reason does too, so the expected texts below must equal the
// messages word for word.
struct Case {
    Engine engine;
    std::string statement;
    Risk expected;
};

constexpr Engine pg = Engine::postgres;
constexpr Engine my = Engine::mysql;
constexpr Engine lite = Engine::sqlite;
constexpr Engine ms = Engine::mssql;

const Risk read = risk::Read{};
const Risk session = risk::Session{};
const Risk write = risk::Write{};
// Takes the reason by value and moves it into the class, which keeps the table rows short.
Risk danger(std::string reason) {
    return risk::Danger{std::move(reason)};
}

// Comparing the JSON text instead of the objects makes a failed row print its kind and reason in
// readable form.
std::string shown(const Risk& r) {
    return quorv::records::to_json(r);
}

// The classifier is passed in as a function pointer, so the same loop serves single statements and
// SQL Server batches.
void check(const std::vector<Case>& cases, Risk (*classify)(Engine, std::string_view)) {
    for (const Case& c : cases)
        EXPECT_EQ(shown(classify(c.engine, c.statement)), shown(c.expected))
            << "engine " << static_cast<int>(c.engine) << ": " << c.statement;
}

// The first word picks the row, and some words then look further. DELETE and UPDATE search for a
// WHERE of their own: one inside a subquery or a comment does not count. ALTER looks for DROP and
// SELECT for INTO, in both cases outside parentheses only. WITH is stricter and reacts to a
// changing word at any depth, even to a column called delete, since a CTE can change data itself.
TEST(SqlRisk, ByFirstWord) {
    check(
        {
            // Nothing to rate.
            {pg, "", read},
            {pg, "-- only a comment", read},
            {pg, "(1)", read},
            // set, use
            {pg, "SET x = 1", session},
            {my, "USE db", session},
            // show, desc, help
            {my, "SHOW TABLES", read},
            {my, "DESC t", read},
            {my, "HELP 'select'", read},
            // with
            {pg, "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", write},
            {pg, "WITH a AS (SELECT x FROM t) SELECT * FROM a", read},
            {pg, "WITH a AS (SELECT 1) SELECT delete FROM a", write},
            {pg, "WITH a AS (SELECT 1) INSERT INTO t SELECT * FROM a", write},
            {pg, "WITH a AS (SELECT (1) FROM (SELECT (update) FROM t)) SELECT 1", write},
            {ms, "WITH s AS (SELECT 1 AS a) MERGE INTO t USING s ON 1 = 1", write},
            {pg, "WITH a AS (SELECT 1) SELECT * INTO b FROM a", write},  // creates b, as SELECT INTO does
                                                                         // drop
            {pg, "DROP TABLE IF EXISTS t", danger("DROP TABLE")},
            {pg, "drop index i", danger("DROP INDEX")},
            {pg, "DROP", danger("DROP ")},
            {my, "DROP DATABASE shop", danger("DROP DATABASE")},
            // table
            {pg, "TABLE t", read},
            // begin, start, reset
            {pg, "BEGIN", session},
            {pg, "START TRANSACTION", session},
            {pg, "RESET ALL", session},
            // alter
            {pg, "ALTER TABLE t DROP COLUMN c",
             danger("ALTER \u2026 DROP removes a column, constraint or index")},
            {pg, "ALTER TABLE t ADD COLUMN c int", write},
            {pg, "ALTER TABLE t ADD CHECK (x NOT IN (SELECT drop FROM u))", write},
            // select
            {pg, "SELECT 1", read},
            {pg, "SELECT * INTO new_t FROM t", write},
            {pg, "SELECT * FROM t WHERE x IN (SELECT y INTO z FROM u)", read},
            {pg, "SELECT 'into' FROM t", read},
            // values
            {pg, "VALUES (1), (2)", read},
            // pragma
            {lite, "PRAGMA table_info(t)", read},
            {lite, "PRAGMA foreign_keys = ON", write},
            {lite, "PRAGMA user_version /* = */", write},
            // commit
            {pg, "COMMIT", session},
            // delete, update
            {pg, "DELETE FROM t WHERE id = 1", write},
            {pg, "DELETE FROM t", danger("DELETE without WHERE touches every row")},
            {pg, "delete from t", danger("DELETE without WHERE touches every row")},
            {pg, "UPDATE t SET a = (SELECT b FROM u WHERE c)",
             danger("UPDATE without WHERE touches every row")},
            {pg, "UPDATE t SET a = 1 WHERE b", write},
            {pg, "DELETE FROM t -- WHERE id = 1", danger("DELETE without WHERE touches every row")},
            // release, discard, describe, rollback, savepoint
            {pg, "RELEASE SAVEPOINT s", session},
            {pg, "DISCARD ALL", session},
            {my, "DESCRIBE t", read},
            {pg, "ROLLBACK", session},
            {pg, "SAVEPOINT s", session},
            // truncate
            {pg, "TRUNCATE t", danger("TRUNCATE empties the whole table")},
            {my, "truncate table t", danger("TRUNCATE empties the whole table")},
            // any other word
            {pg, "INSERT INTO t VALUES (1)", write},
            {pg, "END", write},
            {pg, "ABORT", write},
            {pg, "(SELECT 1) UNION SELECT 2", write},
            {pg, "GRANT ALL ON t TO u", write},
            {pg, "CREATE TABLE t (a int)", write},
        },
        classify_sql);
}

// Plain EXPLAIN only plans, so even a DELETE under it is a read. With ANALYZE the statement is
// carried out, and the rating is that of the inner statement, WHERE check included. Both spellings
// count, as does the option in parentheses, while an option such as COSTS leaves it a read. If no
// statement follows, the answer is write rather than read.
TEST(SqlRisk, ExplainRatesWhatItRuns) {
    check(
        {
            {pg, "EXPLAIN SELECT 1", read},
            {pg, "EXPLAIN DELETE FROM t", read},
            {pg, "EXPLAIN ANALYZE DELETE FROM t", danger("DELETE without WHERE touches every row")},
            {pg, "EXPLAIN ANALYZE DELETE FROM t WHERE id = 1", write},
            {pg, "EXPLAIN ANALYSE SELECT 1", read},
            {pg, "EXPLAIN ANALYZE VERBOSE", write},
            {my, "explain analyze with a as (select 1) select * from a", read},
            // The statement is found by a plain search for its word's letters.
            {pg, "EXPLAIN ANALYZE /* undeleted */ DELETE FROM t", write},
            // An analyze option in parentheses runs the statement just the same.
            {pg, "EXPLAIN (ANALYZE) DELETE FROM t", danger("DELETE without WHERE touches every row")},
            {pg, "EXPLAIN (ANALYZE, BUFFERS) UPDATE t SET a = 1 WHERE b", write},
            {pg, "EXPLAIN (COSTS off) DELETE FROM t", read},
        },
        classify_sql);
}

TEST(SqlRisk, SqlServerBatchTakesItsHighestClass) {
    // The parts are rated one by one and the highest class wins. Among equals the first stays:
    // DROP TABLE comes before the DELETE, so its reason is the one reported. Empty parts add
    // nothing. SELECT [a;b] FROM t falls into "SELECT [a" and "b] FROM t"; the second begins with
    // an unlisted word and lifts the result to write, which errs on the strict side.
    check(
        {
            {ms, "DELETE FROM a; SELECT 1", danger("DELETE without WHERE touches every row")},
            {ms, "SELECT 1; DROP TABLE x; DELETE FROM y", danger("DROP TABLE")},
            {ms, "SELECT 1; SET NOCOUNT ON", session},
            {ms, "SELECT 1; SELECT 2", read},
            {ms, "", read},
            {ms, ";;", read},
            {ms, "SELECT 1; INSERT INTO t VALUES (1)", write},
            // The parts are cut by the PostgreSQL rules: a semicolon in brackets cuts too.
            {ms, "SELECT [a;b] FROM t", write},
            // Other engines rate the text as one statement.
            {pg, "SELECT 1; DELETE FROM a", read},
            {my, "DELETE FROM a; SELECT 1", danger("DELETE without WHERE touches every row")},
        },
        classify_sql_batch);
}

// Only a statement that does nothing beyond returning its rows may be stopped once enough of them
// have come; everything else runs to its end.
TEST(SqlRisk, APlainReadReturnsRowsAndDoesNothingElse) {
    // This test is narrower than the read class: SHOW, EXPLAIN and empty text are rated as reads
    // above but are not plain. Stopping early would change the outcome in the rows with effects.
    // With nextval over ten generated rows, a stop after three could leave the sequence short, and
    // FOR UPDATE might not lock the rows that were not fetched. Such names count in any case and
    // with a space before the parenthesis, but not inside a literal or comment. One trailing
    // semicolon is allowed, a second statement is not.
    const struct {
        Engine engine;
        std::string statement;
        bool plain;
    } cases[] = {
        {pg, "SELECT * FROM t", true},
        {pg, "  select a, (select max(b) from u) from t;", true},
        {pg, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r", true},
        {pg, "VALUES (1), (2)", true},
        {pg, "TABLE t", true},
        {lite, "SELECT * FROM t -- nextval('s') is only a comment", true},
        {pg, "SELECT 'nextval(s)' AS quoted", true},
        {my, "SELECT * FROM t WHERE a = 'FOR UPDATE'", true},
        // Not one read of rows.
        {pg, "SELECT 1; SELECT 2", false},
        {pg, "SHOW search_path", false},
        {pg, "EXPLAIN SELECT 1", false},
        {pg, "SELECT * INTO t2 FROM t", false},
        {pg, "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", false},
        {pg, "", false},
        // Effects beyond the rows.
        {pg, "SELECT nextval('s') FROM generate_series(1, 10)", false},
        {pg, "SELECT NEXTVAL ('s')", false},
        {pg, "SELECT pg_advisory_lock(1)", false},
        {pg, "SELECT set_config('a.b', 'c', false)", false},
        {pg, "SELECT * FROM t FOR UPDATE", false},
        {pg, "SELECT * FROM t FOR SHARE", false},
        {my, "SELECT * FROM t LOCK IN SHARE MODE", false},
        {my, "SELECT NEXT VALUE FOR s", false},
        {my, "SELECT GET_LOCK('a', 1)", false},
        {my, "SELECT @n := @n + 1 FROM t", false},
        {my, "SELECT LAST_INSERT_ID(5)", false},
    };
    // The rows carry a plain yes or no, so the statement in the message is what identifies a
    // failure.
    for (const auto& c : cases)
        EXPECT_EQ(quorv::db::is_plain_read(c.engine, c.statement), c.plain) << c.statement;
}

}  // namespace sql_risk_test
