#include "db/conn/runner.hpp"

#include <chrono>

#include "db/conn/collector.hpp"
#include "db/sql_risk.hpp"

namespace quorv::db {
namespace {

// Only whether the text is a read matters here, and MariaDB reads as MySQL does.
bool reads(ConnKind kind, std::string_view sql) {
    return is_read(classify_sql(kind == ConnKind::postgres ? Engine::postgres : Engine::mysql, sql));
}

}  // namespace

boost::asio::awaitable<Result<std::vector<QueryResult>>> run_statements(SqlConn& conn, std::string_view sql,
                                                                        std::uint64_t max_rows,
                                                                        const runtime::Clock& clock) {
    const auto started = clock.steady_now();
    ResultCollector collector(max_rows);
    if (auto ran = co_await conn.run(sql, collector); !ran) co_return ran.error();

    auto& results = collector.results();
    const bool text_protocol = conn.kind() == ConnKind::postgres || conn.kind() == ConnKind::mysql;
    if (text_protocol) {
        if (results.empty()) collector.begin({});
        auto& result = results.front();
        const bool read = reads(conn.kind(), sql);
        if (result.columns.empty() && read) {
            if (auto described = co_await conn.describe(sql)) result.columns = std::move(*described);
        }
        if (!result.columns.empty() && read) result.rowsAffected.reset();
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
    for (auto& result : results) {
        result.statement = std::string(sql);
        result.elapsedMs = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    }
    co_return std::move(results);
}

boost::asio::awaitable<Result<QueryResult>> fetch_rows(SqlConn& conn, std::string_view sql,
                                                       std::uint64_t max_rows, const runtime::Clock& clock) {
    auto results = co_await run_statements(conn, sql, max_rows, clock);
    if (!results) co_return results.error();
    if (results->empty()) co_return QueryResult{};
    co_return std::move(results->front());
}

}  // namespace quorv::db
