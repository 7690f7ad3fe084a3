// The statement runner's rules over a scripted connection: the row cap, the read rule and the
// prepare step of the text-protocol engines, statement text and time on every result, failures,
// which statements may be stopped at the cap, and the execute reply written as rows come (the
// same answer as the records give, and its byte cap).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/conn/reply_writer.hpp"
#include "db/conn/runner.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

namespace runner_test {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;

// Plays back a fixed response, advancing the clock while it "runs".
class ScriptedConn final : public SqlConn {
  public:
    // The clock is held by reference and must outlive the connection; the tests pass the fixture's
    // clock.
    ScriptedConn(ConnKind kind, runtime::ManualClock& clock,
                 std::function<boost::asio::awaitable<void>(ResultSink&)> script)
        : kind_(kind), clock_(clock), script_(std::move(script)) {}

    ConnKind kind() const override { return kind_; }
    bool usable() const override { return true; }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override {
        // Every run costs exactly 1.5 ms of manual time, failed ones included, so elapsed times
        // are predictable.
        clock_.advance(1500us);
        // Recorded before anything can fail, which gives one entry for each run.
        stops.push_back(sink.stops_at_cap());
        // fail_ ends the run before the script starts, so no result has begun. "fails late" in the
        // statement text ends it after the script has delivered its rows.
        if (fail_)
            co_return Error{.message = "relation \"t\" does not exist", .kind = ErrorKind{Errc::database}};
        co_await script_(sink);
        // A statement that fails after some rows have come.
        if (sql.find("fails late") != std::string_view::npos)
            co_return Error{.message = "division by zero", .kind = ErrorKind{Errc::database}};
        co_return Result<void>{};
    }
    // Answers with whatever the test put in described and counts the call, so tests can tell
    // whether the prepare step took place.
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view) override {
        ++describes;
        co_return described;
    }

    int describes = 0;
    std::optional<std::vector<ResultColumn>> described;
    // Whether each run was told that it may stop at the cap.
    std::vector<bool> stops;
    bool fail_ = false;

  private:
    ConnKind kind_;
    runtime::ManualClock& clock_;
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame.
    // Storing the script here keeps them alive while a run is suspended.
    std::function<boost::asio::awaitable<void>(ResultSink&)> script_;
};

// Each row has its index as text and a NULL: rows_of(2) gives {"0", NULL} and {"1", NULL}.
std::vector<Row> rows_of(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) rows.push_back({std::to_string(i), std::nullopt});
    return rows;
}

// Feeds `n` rows the way a driver does: converts what the sink has room for, counts the rest.
boost::asio::awaitable<void> feed_rows(ResultSink& sink, int n) {
    // With room for 5 and n = 6, five rows are built and skipped(1) reports the last. When
    // everything fits, skipped(0) is still called, and that must not mark the result as truncated.
    const auto keep = std::min<std::size_t>(sink.room(), static_cast<std::size_t>(n));
    co_await sink.rows(rows_of(static_cast<int>(keep)));
    sink.skipped(static_cast<std::uint64_t>(n) - keep);
}

class DbRunner : public ::testing::Test {
  protected:
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        // Blocks until the coroutine is done, so tasks may refer to the test's local variables.
        return rt.block_on(std::move(task));
    }
    runtime::Runtime rt{1};
    // Time moves only when advance() is called, which ScriptedConn does once in each run.
    runtime::ManualClock clock;
};

TEST_F(DbRunner, TheRowCapKeepsAtMostMaxRowsAndMarksTruncation) {
    struct Case {
        int rows;
        std::uint64_t max_rows;
        std::size_t kept;
        bool truncated;
    } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {5, 5, 5, false}, {6, 5, 5, true}, {3, 1000, 3, false}};
    // A full result is not a truncated one: 5 rows under a cap of 5 are complete, and the sixth
    // row sets the mark. A cap of 0 keeps nothing, so a single row already counts as cut off,
    // while no rows at all do not.
    for (const auto& c : cases) {
        ScriptedConn conn(ConnKind::sqlite, clock, [&](ResultSink& sink) -> boost::asio::awaitable<void> {
            sink.begin({{"a", "integer"}, {"b", ""}});
            co_await feed_rows(sink, c.rows);
        });
        auto result = run(fetch_rows(conn, "SELECT a, b FROM t", c.max_rows, clock));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->rows.size(), c.kept) << c.rows << "/" << c.max_rows;
        EXPECT_EQ(result->truncated, c.truncated) << c.rows << "/" << c.max_rows;
        EXPECT_EQ(result->columns.size(), 2U);
    }
}

TEST_F(DbRunner, AReadWithoutRowsTakesItsColumnsFromThePrepareStepAndHasNoCount) {
    ScriptedConn conn(ConnKind::postgres, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({});
        sink.affected(0);
        co_return;
    });
    // The script begins its result without columns, so id can come from describe() alone.
    conn.described = std::vector<ResultColumn>{{"id", "int4"}};
    auto result = run(fetch_rows(conn, "SELECT id FROM t WHERE false", 1000, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(conn.describes, 1);
    EXPECT_EQ(result->columns, (std::vector<ResultColumn>{{"id", "int4"}}));
    // The script did report a count of 0, but the statement is a read, so the result carries none.
    EXPECT_FALSE(result->rowsAffected.has_value());
}

TEST_F(DbRunner, AWriteKeepsItsCountEvenWithReturnedRows) {
    ScriptedConn conn(ConnKind::mysql, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({});
        // The columns are filled in after begin(), through the reference the sink gives out, and
        // must still reach the result.
        sink.columns() = {{"id", "bigint"}};
        co_await feed_rows(sink, 2);
        sink.affected(2);
    });
    auto result = run(fetch_rows(conn, "INSERT INTO t VALUES (1),(2) RETURNING id", 1000, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(conn.describes, 0);
    // Returned rows do not turn the insert into a read: the count of 2 stays next to the 2 rows.
    EXPECT_EQ(result->rowsAffected, 2U);
    EXPECT_EQ(result->rows.size(), 2U);
}

TEST_F(DbRunner, AnUpdateHasNoColumnsAndItsCountAndNoPrepare) {
    ScriptedConn conn(ConnKind::postgres, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({});
        sink.affected(3);
        co_return;
    });
    auto result = run(fetch_rows(conn, "UPDATE t SET a = 1", 1000, clock));
    ASSERT_TRUE(result.ok());
    // No columns came here either, as in the read test above, but this statement is a write, so
    // the prepare step is left out.
    EXPECT_EQ(conn.describes, 0);
    EXPECT_TRUE(result->columns.empty());
    EXPECT_EQ(result->rowsAffected, 3U);
}

TEST_F(DbRunner, EveryResultCarriesTheWholeTextAndTheRunsTime) {
    const std::string batch = "SELECT 1; SELECT 2";
    ScriptedConn conn(ConnKind::sqlserver, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({{"", "int4"}});
        co_await feed_rows(sink, 1);
        sink.begin({{"", "int4"}});
        co_await feed_rows(sink, 1);
    });
    auto results = run(run_statements(conn, batch, 1000, clock));
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(results->size(), 2U);
    for (const auto& r : *results) {
        // Both results come from a single run, so each has the text of the whole batch, not its
        // own part, and the same time.
        EXPECT_EQ(r.statement, batch);
        EXPECT_EQ(r.elapsedMs, 1U);  // 1.5 ms, truncated
    }
    // The batch gives two results here as well; fetch_rows hands back one of them.
    auto first = run(fetch_rows(conn, batch, 1000, clock));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->rows.size(), 1U);
}

TEST_F(DbRunner, AFailureReturnsOnlyTheSentence) {
    ScriptedConn conn(ConnKind::postgres, clock,
                      [](ResultSink&) -> boost::asio::awaitable<void> { co_return; });
    conn.fail_ = true;
    auto result = run(run_statements(conn, "SELECT * FROM t", 1000, clock));
    ASSERT_FALSE(result.ok());
    // The message has to be the database's sentence exactly, with nothing put before or after it.
    EXPECT_EQ(result.message(), "relation \"t\" does not exist");
}

TEST_F(DbRunner, AnEngineWithoutResultsGivesAnEmptyFirstResult) {
    ScriptedConn conn(ConnKind::sqlite, clock,
                      [](ResultSink&) -> boost::asio::awaitable<void> { co_return; });
    // The script never calls begin(), so fetch_rows has to supply a result itself instead of
    // failing.
    auto result = run(fetch_rows(conn, "", 1000, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->statement.empty());
    EXPECT_FALSE(result->rowsAffected.has_value());
}

TEST_F(DbRunner, OnlyOnePlainReadMayBeStoppedAtTheCap) {
    // Stopping early must not change what a statement does. nextval advances a sequence for each
    // row, the insert writes, and a batch has a second statement still to run, so these go to
    // their end. SQL Server is never stopped, even for a plain read.
    struct Case {
        ConnKind kind;
        std::string sql;
        bool stops;
    } cases[] = {
        {ConnKind::postgres, "SELECT g FROM generate_series(1, 10) g", true},
        {ConnKind::mysql, "SELECT * FROM t", true},
        {ConnKind::sqlite, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
         true},
        {ConnKind::sqlserver, "SELECT * FROM t", false},
        {ConnKind::postgres, "SELECT nextval('s') FROM generate_series(1, 10)", false},
        {ConnKind::postgres, "INSERT INTO t VALUES (1) RETURNING id", false},
        {ConnKind::postgres, "SELECT 1; SELECT 2", false},
    };
    for (const auto& c : cases) {
        ScriptedConn conn(c.kind, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
            sink.begin({{"a", "int4"}});
            co_return;
        });
        ASSERT_TRUE(run(run_statements(conn, c.sql, 10, clock)).ok()) << c.sql;
        // Comparing with a vector of one element also shows that the statement ran exactly once.
        EXPECT_EQ(conn.stops, std::vector<bool>{c.stops}) << c.sql;
    }
}

// The execute reply of `statements` run one after the other until one fails, as the records of
// run_statements give it.
std::string reply_of_records(ScriptedConn& conn, const std::vector<std::string>& statements,
                             std::uint64_t max_rows, runtime::Runtime& rt, runtime::ManualClock& clock) {
    // Results of the statements before a failure are kept. The failing one adds its index, text
    // and message, and the ones after it do not run.
    execute_reply::Done done;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto ran = rt.block_on(run_statements(conn, statements[i], max_rows, clock));
        if (!ran) {
            done.error = StatementError{i, statements[i], ran.message()};
            break;
        }
        for (auto& result : *ran) done.results.push_back(std::move(result));
    }
    // Parsing and serializing again evens out spacing and escapes, so replies can be compared as
    // strings.
    return boost::json::serialize(boost::json::parse(records::to_json(ExecuteReply{std::move(done)})));
}

std::string reply_of_writer(ScriptedConn& conn, const std::vector<std::string>& statements,
                            std::uint64_t max_rows, runtime::Runtime& rt, runtime::ManualClock& clock,
                            std::size_t max_bytes = kExecuteReplyBytes) {
    // One writer takes the results of all the statements, so the byte cap applies to the whole
    // reply and not to each statement.
    ReplyWriter writer(max_rows, max_bytes);
    std::optional<StatementError> error;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto ran = rt.block_on(run_into(conn, statements[i], writer, clock));
        if (!ran) {
            error = StatementError{i, statements[i], ran.message()};
            break;
        }
    }
    // error is still empty when every statement succeeded; otherwise it holds the index at which
    // the loop stopped.
    return writer.finish(error);
}

// Members in the records' order, so that two replies compare as texts.
std::string in_record_order(const std::string& reply) {
    // Reads the reply back into the record types and writes it out as reply_of_records does. at()
    // and the as_ functions throw when a member is absent or has another type, so a misshapen
    // reply fails the test here.
    const boost::json::value parsed = boost::json::parse(reply);
    execute_reply::Done done;
    for (const auto& r : parsed.at("results").as_array()) {
        QueryResult result;
        result.statement = std::string(r.at("statement").as_string());
        for (const auto& c : r.at("columns").as_array())
            result.columns.push_back(
                {std::string(c.at("name").as_string()), std::string(c.at("typeName").as_string())});
        for (const auto& row : r.at("rows").as_array()) {
            Row cells;
            for (const auto& cell : row.as_array())
                cells.push_back(cell.is_null() ? Cell{} : Cell{std::string(cell.as_string())});
            result.rows.push_back(std::move(cells));
        }
        result.truncated = r.at("truncated").as_bool();
        // null stays an empty optional, which keeps "no count" apart from a count of 0.
        if (!r.at("rowsAffected").is_null())
            result.rowsAffected = r.at("rowsAffected").to_number<std::uint64_t>();
        result.elapsedMs = r.at("elapsedMs").to_number<std::uint64_t>();
        done.results.push_back(std::move(result));
    }
    if (!parsed.at("error").is_null()) {
        const auto& e = parsed.at("error");
        done.error = StatementError{e.at("index").to_number<std::uint64_t>(),
                                    std::string(e.at("statement").as_string()),
                                    std::string(e.at("message").as_string())};
    }
    // The rebuilt reply does not take its status from the text, so the status is checked
    // separately.
    EXPECT_EQ(parsed.at("status"), boost::json::value("done"));
    return boost::json::serialize(boost::json::parse(records::to_json(ExecuteReply{std::move(done)})));
}

TEST_F(DbRunner, TheWrittenReplyIsTheReplyOfTheRecords) {
    // Rows with text that needs escaping, NULLs, a count, a result set per SQL Server batch part, a
    // statement that fails after its rows (which the reply leaves out).
    auto driver = [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({});
        sink.columns() = {{"a", "text"}, {"b", ""}};
        const std::size_t keep = std::min<std::size_t>(sink.room(), 3);
        // Quotes, a newline, a backslash, a control character and a non-ASCII letter exercise the
        // escaping. The empty string next to NULL checks that the two stay distinct.
        std::vector<Row> rows = {{"say \"hi\"\n\\", std::nullopt}, {"\x01", "ü"}, {"", "x"}};
        // Cut down to the room there is, so under a cap of 2 the third row is dropped and reported
        // through skipped(1).
        rows.resize(keep);
        co_await sink.rows(std::move(rows));
        sink.skipped(3 - keep);
        sink.affected(0);
    };
    // Two begin() calls make two result sets from one run. The first has 2 rows, one more than the
    // cap of 1 used with it below.
    auto batches = [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({{"", "int4"}});
        co_await feed_rows(sink, 2);
        sink.begin({{"n", "nvarchar"}});
        co_await feed_rows(sink, 1);
    };
    struct Case {
        ConnKind kind;
        std::function<boost::asio::awaitable<void>(ResultSink&)> script;
        std::vector<std::string> statements;
        std::uint64_t max_rows;
    } cases[] = {
        {ConnKind::postgres, driver, {"SELECT a, b FROM t"}, 1000},
        {ConnKind::postgres, driver, {"SELECT a, b FROM t", "SELECT a, b FROM t"}, 2},
        {ConnKind::mysql, driver, {"INSERT INTO t SELECT 1", "SELECT 1 fails late", "SELECT 3"}, 0},
        {ConnKind::sqlserver, batches, {"SELECT 1; SELECT N'n'", "SELECT 2 fails late"}, 1},
        {ConnKind::sqlite, [](ResultSink&) -> boost::asio::awaitable<void> { co_return; }, {"VACUUM"}, 10},
    };
    for (const auto& c : cases) {
        // The same connection serves both replies in turn. Each run takes 1.5 ms on the manual
        // clock, so the elapsed times agree as well.
        ScriptedConn conn(c.kind, clock, c.script);
        const std::string records = reply_of_records(conn, c.statements, c.max_rows, rt, clock);
        const std::string written = reply_of_writer(conn, c.statements, c.max_rows, rt, clock);
        EXPECT_EQ(in_record_order(written), records) << c.statements.front();
    }
}

TEST_F(DbRunner, AReplyPastItsByteCapKeepsTheRowsBeforeItAndIsTruncated) {
    // 100 rows of 1,000 bytes under a cap of 10,000 bytes.
    ScriptedConn conn(ConnKind::postgres, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({{"t", "text"}});
        for (int batch = 0; batch < 4; ++batch) {
            std::vector<Row> rows;
            for (int i = 0; i < 25 && rows.size() < sink.room(); ++i)
                rows.push_back({std::string(1000, 'x')});
            // Counted before the move, since the vector's size cannot be relied on afterwards.
            const std::size_t given = rows.size();
            co_await sink.rows(std::move(rows));
            sink.skipped(25 - given);
        }
    });
    // 100 rows stay well under the row cap of 1000, so any truncation comes from the byte cap.
    const std::string reply =
        reply_of_writer(conn, {"SELECT t FROM big", "SELECT t FROM big"}, 1000, rt, clock, 10'000);
    const boost::json::value parsed = boost::json::parse(reply);
    // The reply may pass the cap a little: closing members and the second result's header still
    // have to be written, and 1024 bytes are allowed for them.
    EXPECT_LT(reply.size(), 10'000u + 1024u);
    const auto& results = parsed.at("results").as_array();
    ASSERT_EQ(results.size(), 2u);
    // A row takes about 1,005 bytes with its brackets, quotes and comma. Nine make about 9,045,
    // and a tenth would bring the rows alone to about 10,050, past the cap.
    EXPECT_EQ(results[0].at("rows").as_array().size(), 9u);
    EXPECT_EQ(results[0].at("truncated"), boost::json::value(true));
    // The next statement's result has its columns but no room for rows.
    EXPECT_TRUE(results[1].at("rows").as_array().empty());
    EXPECT_EQ(results[1].at("truncated"), boost::json::value(true));
    EXPECT_EQ(results[1].at("columns").as_array().size(), 1u);
}

}  // namespace runner_test
