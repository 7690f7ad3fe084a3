// Big results through db_execute: a plain read is stopped on the server once its rows are in (a
// statement that never ends answers at all only so), the connection is in step for the next
// statement, a transaction around a stopped read goes on (PostgreSQL reads it to its end there),
// a read that calls a function with effects still runs to its end, the stops of one MariaDB entry
// share one connection that is replaced when the server ended it, and a reply stays
// under the page's one-message limit and the row bound, truncated. PostgreSQL, MariaDB and SQLite.
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <vector>

#include "db/conn/reply_writer.hpp"
#include "fixture.hpp"
#include "shell/connection.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace db_registry_test {
namespace {

// Rows without end (PostgreSQL and SQLite stream a recursive query as it goes).
constexpr const char* kEndless =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r";
// 10^12 rows of MariaDB's sequence engine.
constexpr const char* kEndlessMariadb = "SELECT a.seq FROM seq_1_to_1000000 a, seq_1_to_1000000 b";

// The last line of a tool's output, without its line end.
std::string counted_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

class BigResults : public DbRegistryTest {
  protected:
    // db_execute of `script` with `max_rows`; the answer, or a failure when none came in time.
    test::Answer execute_capped(const std::string& id, const std::string& database, const std::string& script,
                                const std::string& max_rows) {
        auto outcome = shell->invoke(
            "db_execute", execute_args(id, database, "tab", script, false, R"(,"maxRows":)" + max_rows));
        EXPECT_TRUE(outcome.found);
        if (outcome.answer.wait_for(kGiveUp) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << script;
            return {};
        }
        return outcome.answer.get();
    }
    // The first result of a resolved answer.
    static json::value first_result(const test::Answer& answer) {
        EXPECT_TRUE(answer.resolved) << answer.json;
        if (!answer.resolved) return json::object{};
        const json::value done = json::parse(answer.json);
        EXPECT_TRUE(done.at("error").is_null()) << answer.json.substr(0, 2000);
        return done.at("results").at(0);
    }
    // The first `n` rows of the endless count: "1" to n, in order, and the result truncated.
    static void expect_counted(const json::value& result, std::size_t n) {
        const auto& rows = result.at("rows").as_array();
        ASSERT_EQ(rows.size(), n);
        EXPECT_EQ(rows.front().at(0), json::value("1"));
        EXPECT_EQ(rows.back().at(0), json::value(std::to_string(n)));
        EXPECT_EQ(result.at("truncated"), json::value(true));
        EXPECT_EQ(result.at("columns").as_array().size(), 1u);
    }
};

class PostgresBigResults : public BigResults {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        connect("pg", pg_record("pg", Peers::postgres().port()));
    }
    void TearDown() override {
        ok("db_disconnect", R"({"id":"pg"})");
        BigResults::TearDown();
    }
    static std::string activity(const std::string& where) {
        return counted_line(
            Peers::postgres().psql("SELECT count(*) FROM pg_stat_activity WHERE " + where).output);
    }
};

TEST_F(PostgresBigResults, APlainReadIsStoppedOnTheServerOnceItsRowsAreIn) {
    expect_counted(first_result(execute_capped("pg", "postgres", kEndless, "1000")), 1000);
    EXPECT_TRUE(
        eventually([] { return activity("query LIKE 'WITH RECURSIVE r(n)%' AND state = 'active'") == "0"; }));
    // The connection is in step: the next statement of the tab gets its own answer.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT 2")), "2");
    // No row kept at all: the columns still come from the first row.
    const json::value none = first_result(execute_capped("pg", "postgres", kEndless, "0"));
    EXPECT_TRUE(none.at("rows").as_array().empty());
    EXPECT_EQ(none.at("columns").at(0).at("name"), json::value("n"));
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT 3")), "3");
}

TEST_F(PostgresBigResults, InsideATransactionAPlainReadIsReadToItsEndAndTheTransactionGoesOn) {
    execute("pg", "postgres", "tab", "BEGIN; CREATE TEMP TABLE kept (a int); INSERT INTO kept VALUES (1)");
    const json::value capped =
        first_result(execute_capped("pg", "postgres", "SELECT generate_series(1, 2000000) AS g", "1000"));
    EXPECT_EQ(capped.at("rows").as_array().size(), 1000u);
    EXPECT_EQ(capped.at("truncated"), json::value(true));
    // A cancel would have aborted the transaction and every statement after it.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT count(*) FROM kept")), "1");
    execute("pg", "postgres", "tab", "ROLLBACK");
}

TEST_F(PostgresBigResults, AReadThatMovesASequenceRunsToItsEnd) {
    execute("pg", "postgres", "tab", "CREATE TEMP SEQUENCE counted");
    const json::value capped = first_result(
        execute_capped("pg", "postgres", "SELECT nextval('counted') FROM generate_series(1, 5000)", "1000"));
    EXPECT_EQ(capped.at("rows").as_array().size(), 1000u);
    EXPECT_EQ(capped.at("truncated"), json::value(true));
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT last_value FROM counted")), "5000");
}

TEST_F(PostgresBigResults, AReplyPastTheByteCapIsTruncatedUnderThePagesMessageLimit) {
    const test::Answer answer = execute_capped(
        "pg", "postgres", "SELECT g, repeat('x', 1000) FROM generate_series(1, 20000) g", "100000");
    EXPECT_LT(answer.json.size(), shell::SendLimits::kPageMessageBytes);
    EXPECT_LE(answer.json.size(), db::kExecuteReplyBytes + 4096);
    const json::value result = first_result(answer);
    const auto& rows = result.at("rows").as_array();
    EXPECT_GT(rows.size(), 10000u);
    ASSERT_LT(rows.size(), 20000u);
    EXPECT_EQ(rows.back().at(0), json::value(std::to_string(rows.size())));
    EXPECT_EQ(result.at("truncated"), json::value(true));
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT 2")), "2");
}

// A million narrow rows asked for whole pass the size one reply's rows may take: the reply holds
// the first rows in order, as many as fit, says it is truncated, and fits one message to the page;
// holding fewer rows than were asked for is what tells the page it was cut at the message size.
TEST_F(PostgresBigResults, AMillionNarrowRowsAreCutAtTheMessageSizeWithTheirCountInTheReply) {
    const test::Answer answer = execute_capped(
        "pg", "postgres", "SELECT g, g::text AS t FROM generate_series(1, 1000000) g", "1000000");
    EXPECT_LT(answer.json.size(), shell::SendLimits::kPageMessageBytes);
    EXPECT_LE(answer.json.size(), db::kExecuteReplyBytes + 4096);
    const json::value result = first_result(answer);
    EXPECT_EQ(result.at("truncated"), json::value(true));
    const auto& rows = result.at("rows").as_array();
    // About 15 MiB of rows of about 20 bytes each.
    EXPECT_GT(rows.size(), 500'000u);
    ASSERT_LT(rows.size(), 1'000'000u);
    for (const std::size_t i : {std::size_t{0}, rows.size() / 2, rows.size() - 1})
        EXPECT_EQ(rows[i],
                  (json::array{json::value(std::to_string(i + 1)), json::value(std::to_string(i + 1))}));
    // The connection is in step for the next statement.
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT 2")), "2");
}

TEST_F(PostgresBigResults, ARowCapAboveTheBoundIsHeldToIt) {
    const json::value result = first_result(
        execute_capped("pg", "postgres", "SELECT 1 FROM generate_series(1, 1000001)", "5000000"));
    EXPECT_EQ(result.at("rows").as_array().size(), db::kMaxExecuteRows);
    EXPECT_EQ(result.at("truncated"), json::value(true));
}

class MariadbBigResults : public BigResults {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        connect("m", mariadb_record("m"));
    }
    void TearDown() override {
        ok("db_disconnect", R"({"id":"m"})");
        BigResults::TearDown();
    }
    static std::string processes(const std::string& info) {
        return counted_line(Peers::mariadb().admin(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + info + "'"));
    }
    // Logins the server has taken since it started, the one that asks included.
    static std::uint64_t logins() {
        return std::stoull(
            counted_line(Peers::mariadb().admin("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                "WHERE VARIABLE_NAME = 'CONNECTIONS'")));
    }
    // The server ids of the test user's open connections (the tool prints no column names).
    static std::set<std::string> user_connections() {
        std::istringstream lines(
            Peers::mariadb().admin("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'u'"));
        std::set<std::string> ids;
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty()) ids.insert(line);
        return ids;
    }
    static std::set<std::string> added(const std::set<std::string>& now,
                                       const std::set<std::string>& before) {
        std::set<std::string> more;
        for (const auto& id : now)
            if (!before.contains(id)) more.insert(id);
        return more;
    }
    // A read of 10^5 rows capped at 1,000: the first rows in order, truncated.
    void expect_capped_read(const std::string& id) {
        const json::value capped =
            first_result(execute_capped(id, "qt", "SELECT seq FROM seq_1_to_100000", "1000"));
        const auto& rows = capped.at("rows").as_array();
        ASSERT_EQ(rows.size(), 1000u);
        EXPECT_EQ(rows.front().at(0), json::value("1"));
        EXPECT_EQ(rows.back().at(0), json::value("1000"));
        EXPECT_EQ(capped.at("truncated"), json::value(true));
    }
};

TEST_F(MariadbBigResults, APlainReadIsKilledOnTheServerOnceItsRowsAreIn) {
    expect_counted(first_result(execute_capped("m", "qt", kEndlessMariadb, "1000")), 1000);
    EXPECT_TRUE(eventually([] { return processes(kEndlessMariadb) == "0"; }));
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT 2")), "2");
    // A read that ends by itself past the cap: the stop that may still be on its way takes
    // nothing of the next statement.
    const json::value short_read =
        first_result(execute_capped("m", "qt", "SELECT seq FROM seq_1_to_1001", "1000"));
    EXPECT_EQ(short_read.at("truncated"), json::value(true));
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT 3")), "3");
}

TEST_F(MariadbBigResults, CappedReadsAreStoppedThroughOneConnectionBesideTheSessions) {
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT 1")), "1");
    const std::uint64_t before = logins();
    expect_capped_read("m");
    expect_counted(first_result(execute_capped("m", "qt", kEndlessMariadb, "1000")), 1000);
    expect_capped_read("m");
    // The second count's own login, and one stop connection for all three stops.
    EXPECT_LE(logins() - before, 2u);
    EXPECT_TRUE(eventually([] { return processes(kEndlessMariadb) == "0"; }));
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT 2")), "2");
}

TEST_F(MariadbBigResults, CappedReadsOfTwoTabsAtOnceAreBothStopped) {
    std::vector<std::future<test::Answer>> answers;
    for (const char* tab : {"left", "right"})
        answers.push_back(execute_later("m", "qt", tab, kEndlessMariadb));
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(kGiveUp), std::future_status::ready) << "no answer to a capped read";
        expect_counted(first_result(answer.get()), 1000);
    }
    EXPECT_TRUE(eventually([] { return processes(kEndlessMariadb) == "0"; }));
    for (const char* tab : {"left", "right"}) EXPECT_EQ(first_cell(execute("m", "qt", tab, "SELECT 2")), "2");
}

TEST_F(MariadbBigResults, AStopConnectionTheServerEndedIsReplacedAndClosesWithTheDatabase) {
    connect("m2", mariadb_record("m2"));
    EXPECT_EQ(first_cell(execute("m2", "qt", "tab", "SELECT 1")), "1");
    const std::set<std::string> sessions = user_connections();
    expect_counted(first_result(execute_capped("m2", "qt", kEndlessMariadb, "1000")), 1000);
    // The read answers once its rows are in; its stop follows on a connection of its own.
    std::set<std::string> stop;
    EXPECT_TRUE(eventually([&] {
        stop = added(user_connections(), sessions);
        return stop.size() == 1;
    }));
    ASSERT_EQ(stop.size(), 1u);
    Peers::mariadb().admin("KILL " + *stop.begin());
    EXPECT_TRUE(eventually([&] { return !user_connections().contains(*stop.begin()); }));
    // Endless rows answer only once a stop reached the server.
    expect_counted(first_result(execute_capped("m2", "qt", kEndlessMariadb, "1000")), 1000);
    EXPECT_TRUE(eventually([] { return processes(kEndlessMariadb) == "0"; }));
    EXPECT_EQ(first_cell(execute("m2", "qt", "tab", "SELECT 2")), "2");
    const std::set<std::string> replaced = added(user_connections(), sessions);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(*replaced.begin(), *stop.begin());
    ok("db_disconnect", R"({"id":"m2"})");
    EXPECT_TRUE(eventually([&] { return !user_connections().contains(*replaced.begin()); }));
}

TEST_F(MariadbBigResults, AKilledReadLeavesTheTransactionAroundIt) {
    execute("m", "qt", "tab", "CREATE TEMPORARY TABLE kept (a INT) ENGINE=InnoDB");
    execute("m", "qt", "tab", "START TRANSACTION");
    execute("m", "qt", "tab", "INSERT INTO kept VALUES (1)");
    expect_counted(first_result(execute_capped("m", "qt", kEndlessMariadb, "1000")), 1000);
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT COUNT(*) FROM kept")), "1");
    execute("m", "qt", "tab", "ROLLBACK");
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT COUNT(*) FROM kept")), "0");
}

TEST_F(MariadbBigResults, AReadThatMovesASequenceRunsToItsEnd) {
    execute("m", "qt", "tab", "CREATE TEMPORARY SEQUENCE counted");
    const json::value capped =
        first_result(execute_capped("m", "qt", "SELECT NEXTVAL(counted) FROM seq_1_to_5000", "1000"));
    EXPECT_EQ(capped.at("rows").as_array().size(), 1000u);
    EXPECT_EQ(capped.at("truncated"), json::value(true));
    EXPECT_EQ(first_cell(execute("m", "qt", "tab", "SELECT PREVIOUS VALUE FOR counted")), "5000");
}

class SqliteBigResults : public BigResults {};

TEST_F(SqliteBigResults, APlainReadIsFinalisedOnceItsRowsAreIn) {
    const std::filesystem::path path = home.data_dir() / "endless.db";
    std::ofstream(path).flush();
    connect("f", sqlite_record("f", path.string()));
    expect_counted(first_result(execute_capped("f", "main", kEndless, "1000")), 1000);
    EXPECT_EQ(first_cell(execute("f", "main", "tab", "SELECT 2")), "2");
    ok("db_disconnect", R"({"id":"f"})");
}

}  // namespace
}  // namespace db_registry_test
