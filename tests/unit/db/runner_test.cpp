// The statement runner's rules over a scripted connection: the row cap, the read rule and the
// prepare step of the text-protocol engines, statement text and time on every result, failures.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/conn/runner.hpp"
#include "runtime/runtime.hpp"

namespace runner_test {

using namespace quorv;
using namespace quorv::db;
using namespace std::chrono_literals;

// Plays back a fixed response, advancing the clock while it "runs".
class ScriptedConn final : public SqlConn {
  public:
    ScriptedConn(ConnKind kind, runtime::ManualClock& clock,
                 std::function<boost::asio::awaitable<void>(ResultSink&)> script)
        : kind_(kind), clock_(clock), script_(std::move(script)) {}

    ConnKind kind() const override { return kind_; }
    bool usable() const override { return true; }
    boost::asio::awaitable<Result<void>> run(std::string_view, ResultSink& sink) override {
        clock_.advance(1500us);
        if (fail_)
            co_return Error{.message = "relation \"t\" does not exist", .kind = ErrorKind{Errc::database}};
        co_await script_(sink);
        co_return Result<void>{};
    }
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view) override {
        ++describes;
        co_return described;
    }

    int describes = 0;
    std::optional<std::vector<ResultColumn>> described;
    bool fail_ = false;

  private:
    ConnKind kind_;
    runtime::ManualClock& clock_;
    std::function<boost::asio::awaitable<void>(ResultSink&)> script_;
};

std::vector<Row> rows_of(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) rows.push_back({std::to_string(i), std::nullopt});
    return rows;
}

// Feeds `n` rows the way a driver does: converts what the sink has room for, counts the rest.
boost::asio::awaitable<void> feed_rows(ResultSink& sink, int n) {
    const auto keep = std::min<std::size_t>(sink.room(), static_cast<std::size_t>(n));
    co_await sink.rows(rows_of(static_cast<int>(keep)));
    sink.skipped(static_cast<std::uint64_t>(n) - keep);
}

class DbRunner : public ::testing::Test {
  protected:
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt.block_on(std::move(task));
    }
    runtime::Runtime rt{1};
    runtime::ManualClock clock;
};

TEST_F(DbRunner, TheRowCapKeepsAtMostMaxRowsAndMarksTruncation) {
    struct Case {
        int rows;
        std::uint64_t max_rows;
        std::size_t kept;
        bool truncated;
    } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {5, 5, 5, false}, {6, 5, 5, true}, {3, 1000, 3, false}};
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
    conn.described = std::vector<ResultColumn>{{"id", "int4"}};
    auto result = run(fetch_rows(conn, "SELECT id FROM t WHERE false", 1000, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(conn.describes, 1);
    EXPECT_EQ(result->columns, (std::vector<ResultColumn>{{"id", "int4"}}));
    EXPECT_FALSE(result->rowsAffected.has_value());
}

TEST_F(DbRunner, AWriteKeepsItsCountEvenWithReturnedRows) {
    ScriptedConn conn(ConnKind::mysql, clock, [](ResultSink& sink) -> boost::asio::awaitable<void> {
        sink.begin({});
        sink.columns() = {{"id", "bigint"}};
        co_await feed_rows(sink, 2);
        sink.affected(2);
    });
    auto result = run(fetch_rows(conn, "INSERT INTO t VALUES (1),(2) RETURNING id", 1000, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(conn.describes, 0);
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
        EXPECT_EQ(r.statement, batch);
        EXPECT_EQ(r.elapsedMs, 1U);  // 1.5 ms, truncated
    }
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
    EXPECT_EQ(result.message(), "relation \"t\" does not exist");
}

TEST_F(DbRunner, AnEngineWithoutResultsGivesAnEmptyFirstResult) {
    ScriptedConn conn(ConnKind::sqlite, clock,
                      [](ResultSink&) -> boost::asio::awaitable<void> { co_return; });
    auto result = run(fetch_rows(conn, "", 1000, clock));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->statement.empty());
    EXPECT_FALSE(result->rowsAffected.has_value());
}

}  // namespace runner_test
