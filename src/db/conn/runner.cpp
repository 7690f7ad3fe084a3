#include "db/conn/runner.hpp"

#include <chrono>

#include "db/conn/collector.hpp"
#include "db/sql_risk.hpp"

namespace quorv::db {
namespace {

// The engine whose rules read the text (MariaDB reads as MySQL does).
Engine engine_of(ConnKind kind) {
    return kind == ConnKind::postgres ? Engine::postgres
           : kind == ConnKind::sqlite ? Engine::sqlite
                                      : Engine::mysql;
}

}  // namespace

boost::asio::awaitable<Result<void>> run_into(SqlConn& conn, std::string_view sql, ResultStore& store,
                                              const runtime::Clock& clock) {
    const auto started = clock.steady_now();
    store.start_run(sql);
    // SQL Server cannot stop a batch it has begun to send (no attention is sent): it is read on.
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

}  // namespace quorv::db
