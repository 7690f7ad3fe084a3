// The statement splitter: terminators, routine bodies, GO batches, DELIMITER lines, and the
// pieces it leaves out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql_split.hpp"

namespace sql_split_test {

using quorv::db::Engine;
using quorv::db::split_sql_script;
using quorv::db::split_sql_statements;
using quorv::db::StatementRange;

// The expected texts are exact: terminators and outer white space are gone, inner line breaks and
// comments stay.
struct Case {
    Engine engine;
    std::string script;
    std::vector<std::string> statements;
};

constexpr Engine pg = Engine::postgres;
constexpr Engine my = Engine::mysql;
constexpr Engine maria = Engine::mariadb;
constexpr Engine ms = Engine::mssql;
constexpr Engine lite = Engine::sqlite;

// The END of END IF must not close the BEGIN; counted as a close, it would cut the trigger before
// its real END.
const std::string trigger =
    "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1; IF NEW.b THEN SET NEW.c = 2; "
    "END IF; END";
// Used for both SQLite and PostgreSQL below, as the same text is one statement for the first and
// several for the second.
const std::string lite_trigger =
    "CREATE TRIGGER tr AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END";

// A piece without a single word is dropped, which is why "42; 'x';" gives nothing. A comment
// before a statement stays with it, while one after the last terminator has no statement to join
// and disappears.
TEST(SqlSplit, StatementsOfScripts) {
    // For MySQL, MariaDB and SQLite a BEGIN opens a body only inside a CREATE of a routine,
    // trigger or event; after CREATE TABLE has ended it is a transaction start and its semicolon
    // cuts. Each END closes the innermost block, so CASE, LOOP and WHILE have to be matched as
    // well. PostgreSQL tracks no such blocks and relies on dollar quotes. In "SELECT 2$$" the
    // digit is no word, so $$ ends the statement, but x$$ is one word and only the later $$ does.
    // A GO behind a no-break space is no separator and remains as a statement.
    const std::vector<Case> cases = {
        // Nothing to run.
        {pg, "", {}},
        {pg, " \n\t ", {}},
        {pg, "-- c\n/* x */ ;; ;", {}},
        {pg, "42; 'x';", {}},
        {my, "# only a comment\n;", {}},
        // Terminators.
        {pg, "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {pg, "SELECT 1;  \n", {"SELECT 1"}},
        {pg, "SELECT 1;;\n;SELECT 2;", {"SELECT 1", "SELECT 2"}},
        {pg, "-- lead\nSELECT 1", {"-- lead\nSELECT 1"}},
        {pg, "SELECT 1; -- trailing", {"SELECT 1"}},
        {pg, "SELECT 'a;b'; SELECT \"c;d\"", {"SELECT 'a;b'", "SELECT \"c;d\""}},
        {pg, "\xC2\xA0SELECT 1\xE2\x80\x83;", {"SELECT 1"}},  // Unicode white space is trimmed
        // PostgreSQL routine bodies are dollar-quoted.
        {pg,
         "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql;",
         {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql"}},
        {pg,
         lite_trigger + "; SELECT 1",
         {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN UPDATE b SET x = 1", "DELETE FROM c", "END",
          "SELECT 1"}},
        // MySQL family and SQLite routine bodies.
        {my,
         "DELIMITER //\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND //\nDELIMITER ;\n",
         {"CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND"}},
        {my, trigger + "; SELECT 1", {trigger, "SELECT 1"}},
        {maria, trigger + ";\nSELECT 1;", {trigger, "SELECT 1"}},
        {lite, lite_trigger + "; SELECT 1", {lite_trigger, "SELECT 1"}},
        {my,
         "CREATE FUNCTION f() RETURNS int BEGIN RETURN CASE WHEN 1 THEN 2 END; END; SELECT 1",
         {"CREATE FUNCTION f() RETURNS int BEGIN RETURN CASE WHEN 1 THEN 2 END; END", "SELECT 1"}},
        {my,
         "CREATE PROCEDURE p() BEGIN l: LOOP LEAVE l; END LOOP; WHILE 1 DO SELECT 1; END WHILE; END; SELECT "
         "2",
         {"CREATE PROCEDURE p() BEGIN l: LOOP LEAVE l; END LOOP; WHILE 1 DO SELECT 1; END WHILE; END",
          "SELECT 2"}},
        {my,
         "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END; SELECT 1",
         {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END", "SELECT 1"}},
        {my,
         "CREATE DEFINER=`u`@`h` PROCEDURE p() BEGIN SELECT 1; END; SELECT 2",
         {"CREATE DEFINER=`u`@`h` PROCEDURE p() BEGIN SELECT 1; END", "SELECT 2"}},
        {my, "CREATE TABLE t (a int); BEGIN; SELECT 1", {"CREATE TABLE t (a int)", "BEGIN", "SELECT 1"}},
        {my, "BEGIN; SELECT 1; END; SELECT 2", {"BEGIN", "SELECT 1", "END", "SELECT 2"}},
        // An unclosed body keeps the rest of the script.
        {my,
         "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2"}},
        // DELIMITER lines end a statement and belong to none.
        {my, "SELECT 1\nDELIMITER $$\nSELECT 2$$\nSELECT x$$ $$", {"SELECT 1", "SELECT 2", "SELECT x$$"}},
        {my, "DELIMITER ;;\nSELECT 1;; SELECT 2; SELECT 3;;", {"SELECT 1", "SELECT 2; SELECT 3"}},
        // A DELIMITER that does not start its line is an ordinary word: its statement is kept.
        {my, "SELECT 1; DELIMITER // SELECT 2", {"SELECT 1", "DELIMITER // SELECT 2"}},
        {my, "SELECT 1; DELIMITER //", {"SELECT 1", "DELIMITER //"}},
        {ms, "SELECT 1\nGO\n\xC2\xA0GO", {"SELECT 1", "GO"}},
        // SQL Server: a statement is a whole GO batch.
        {ms, "SELECT 1; SELECT 2", {"SELECT 1; SELECT 2"}},
        {ms, "SELECT 1\nGO\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {ms, "SELECT 1\nGO 5\nSELECT 2\ngo", {"SELECT 1", "SELECT 2"}},
        {ms, "SELECT 1\nGO\nGO\n-- c\nGO\n", {"SELECT 1"}},
        {ms, "CREATE PROCEDURE p AS BEGIN SELECT 1; END", {"CREATE PROCEDURE p AS BEGIN SELECT 1; END"}},
    };
    // This loop checks the texts only; the offsets behind them are covered by the next test.
    for (const Case& c : cases)
        EXPECT_EQ(split_sql_script(c.engine, c.script), c.statements)
            << "engine " << static_cast<int>(c.engine) << ": " << c.script;
}

TEST(SqlSplit, RangesAreScriptOffsetsWithoutTerminatorOrWhiteSpace) {
    // Ranges are half-open. The first statement covers 2 to 10; the blank at 10, the semicolon at
    // 11, the newline at 12 and the blank at 13 are skipped, and the second starts at 14. Both
    // edges are trimmed by moving the offsets, so they still point into the untouched script.
    EXPECT_EQ(split_sql_statements(Engine::postgres, "  SELECT 1 ;\n SELECT 2  "),
              (std::vector<StatementRange>{{2, 10}, {14, 22}}));
    // The GO line, its repeat count included, lies between the two batches.
    EXPECT_EQ(split_sql_statements(Engine::mssql, "a\nGO 2\nb"),
              (std::vector<StatementRange>{{0, 1}, {7, 8}}));
    // The DELIMITER line takes offsets 0 to 12 with its newline, so x is at 13. The terminator is
    // two characters long, 14 and 15, and the next statement must start at 16; skipping just one
    // would leave a slash in front of y.
    EXPECT_EQ(split_sql_statements(Engine::mysql, "DELIMITER //\nx//y"),
              (std::vector<StatementRange>{{13, 14}, {16, 17}}));
}

}  // namespace sql_split_test
