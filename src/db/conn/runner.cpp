#include "db/conn/runner.hpp"

#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "db/conn/collector.hpp"
#include "db/conn/limits.hpp"
#include "db/sql_risk.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"

namespace quorv::db {
namespace {

// The engine whose rules read the text (MariaDB reads as MySQL does).
Engine engine_of(ConnKind kind) {
    return kind == ConnKind::postgres ? Engine::postgres
           : kind == ConnKind::sqlite ? Engine::sqlite
                                      : Engine::mysql;
}

namespace asio = boost::asio;

// Waits out `limit`, then asks the server to stop the statement and gives it kStopGrace to end.
// Ends early only when cancelled (the run ended first).
asio::awaitable<void> stop_when_overdue(SqlConn& conn, std::chrono::seconds limit, bool& overdue) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(limit);
    if (auto [ec] = co_await timer.async_wait(runtime::kUseTuple); ec) co_return;
    overdue = true;
    if (!co_await conn.stop_statement()) co_return;
    timer.expires_after(kStopGrace);
    (void)co_await timer.async_wait(runtime::kUseTuple);
}

}  // namespace

boost::asio::awaitable<Result<void>> run_within(SqlConn& conn, std::string_view sql, ResultStore& store,
                                                std::chrono::seconds limit, const runtime::Clock& clock) {
    if (limit.count() <= 0) co_return co_await run_into(conn, sql, store, clock);
    bool overdue = false;
    auto first = co_await runtime::first_of(run_into(conn, sql, store, clock),
                                            stop_when_overdue(conn, limit, overdue));
    if (first.index() == 0) {
        Result<void> ran = std::move(std::get<0>(first));
        if (!overdue) co_return ran;
        // Ended once the stop was asked for: whatever it returned (a stopped SLEEP answers 1) is
        // not the statement's whole result.
        if (ran) store.drop_run();
    } else {
        // The run was cut off mid-response: the connection is unusable and its rows go.
        store.drop_run();
    }
    co_return make_error(Errc::timeout, statement_limit_text(limit));
}

boost::asio::awaitable<Result<void>> run_into(SqlConn& conn, std::string_view sql, ResultStore& store,
                                              const runtime::Clock& clock) {
    const auto started = clock.steady_now();
    store.start_run(sql);
    // A SQL Server batch past the row cap is read on: no attention is sent for the cap.
    store.set_stops_at_cap(conn.kind() != ConnKind::sqlserver && is_plain_read(engine_of(conn.kind()), sql));
    if (auto ran = co_await conn.run(sql, store); !ran) {
        store.drop_run();
        co_return ran.error();
    }

    const bool text_protocol = conn.kind() == ConnKind::postgres || conn.kind() == ConnKind::mysql;
    if (text_protocol) {
        if (store.run_results() == 0) store.begin({});
        const bool read = is_read(classify_sql(engine_of(conn.kind()), sql));
        if (store.columns().empty() && read) {
            if (auto described = co_await conn.describe(sql)) store.columns() = std::move(*described);
        }
        if (!store.columns().empty() && read) store.set_affected(std::nullopt);
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
    store.end_run(static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count()));
    co_return Result<void>{};
}

boost::asio::awaitable<Result<std::vector<QueryResult>>> run_statements(SqlConn& conn, std::string_view sql,
                                                                        std::uint64_t max_rows,
                                                                        const runtime::Clock& clock) {
    ResultCollector collector(max_rows);
    if (auto ran = co_await run_into(conn, sql, collector, clock); !ran) co_return ran.error();
    co_return std::move(collector.results());
}

boost::asio::awaitable<Result<QueryResult>> fetch_rows(SqlConn& conn, std::string_view sql,
                                                       std::uint64_t max_rows, const runtime::Clock& clock) {
    auto results = co_await run_statements(conn, sql, max_rows, clock);
    if (!results) co_return results.error();
    if (results->empty()) co_return QueryResult{};
    co_return std::move(results->front());
}

boost::asio::awaitable<Result<QueryResult>> fetch_raw_rows(SqlConn& conn, std::string_view sql,
                                                           std::uint64_t max_rows,
                                                           const runtime::Clock& clock) {
    ResultCollector collector(max_rows);
    collector.set_keeps_bytes(true);
    if (auto ran = co_await run_into(conn, sql, collector, clock); !ran) co_return ran.error();
    if (collector.results().empty()) co_return QueryResult{};
    co_return std::move(collector.results().front());
}

}  // namespace quorv::db
