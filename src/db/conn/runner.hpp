// The statement runner: one SQL text on one session connection, answered as result records.
// run_statements returns every result the text produced; fetch_rows only the first; run_into puts
// them into a store of the caller's (the execute reply writes them as text as they come).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/result_store.hpp"
#include "db/conn/sql_conn.hpp"
#include "runtime/clock.hpp"

namespace quorv::db {

// Runs `sql` once into `store`, whose row cap applies (later rows are read and dropped; a plain
// read is stopped on the server instead, see is_plain_read). The caller holds the session's lock
// for the whole run. Every result carries `sql` and the run's whole time; a failed run leaves no
// result in `store`.
boost::asio::awaitable<Result<void>> run_into(SqlConn& conn, std::string_view sql, ResultStore& store,
                                              const runtime::Clock& clock = runtime::system_clock());

// run_into for a user's statement, within its statement time limit `limit` (zero: none). When the
// limit passes, the server is asked to stop the statement and the run waits kStopGrace for its end
// (the connection stays in step); when the server takes no request or the statement does not end,
// the run is abandoned and the connection is left unusable. Either way the run fails with
// statement_limit_text and leaves no result in `store`, even when the statement ended after the
// stop was asked for.
boost::asio::awaitable<Result<void>> run_within(SqlConn& conn, std::string_view sql, ResultStore& store,
                                                std::chrono::seconds limit,
                                                const runtime::Clock& clock = runtime::system_clock());

// At most `max_rows` rows are stored per result, as run_into does.
boost::asio::awaitable<Result<std::vector<QueryResult>>> run_statements(
    SqlConn& conn, std::string_view sql, std::uint64_t max_rows,
    const runtime::Clock& clock = runtime::system_clock());

// The first result of run_statements; a run with no result gives an empty one.
boost::asio::awaitable<Result<QueryResult>> fetch_rows(SqlConn& conn, std::string_view sql,
                                                       std::uint64_t max_rows,
                                                       const runtime::Clock& clock = runtime::system_clock());

// fetch_rows whose cells keep the server's own bytes (ResultSink::keeps_bytes): what a dump reads,
// to write each value by its type.
boost::asio::awaitable<Result<QueryResult>> fetch_raw_rows(
    SqlConn& conn, std::string_view sql, std::uint64_t max_rows,
    const runtime::Clock& clock = runtime::system_clock());

}  // namespace quorv::db
