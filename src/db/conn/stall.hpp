// How long a transfer (a table's export, a backup, a restore) may go without hearing from its
// server. A transfer goes on as long as the server sends, however long the whole takes; once the
// server has sent nothing for the stall limit, the statement is stopped on the server and the
// transfer ends with a sentence.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "runtime/deadline.hpp"

namespace quorv::db {

// Silence from the server (no row, no statement's end) after which a transfer ends. Far above what
// a slow but live server keeps a statement's rows or answers waiting.
inline constexpr std::chrono::seconds kTransferStallLimit{120};

// "The server sent nothing for 120 s; the export was stopped." (`what`: "export", "backup",
// "restore").
std::string transfer_stall_text(std::chrono::seconds limit, std::string_view what);

// A session connection whose runs are watched: the start of each run, each batch of rows, each
// count and each run's end count as the server having been heard.
class WatchedConn final : public SqlConn {
  public:
    explicit WatchedConn(SqlConn& inner);

    ConnKind kind() const override { return inner_.kind(); }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) override;
    bool usable() const override { return inner_.usable(); }
    boost::asio::awaitable<bool> stop_statement() override { return inner_.stop_statement(); }
    StartFailure failed_before_start() const override { return inner_.failed_before_start(); }
    bool closed_by_server() override { return inner_.closed_by_server(); }
    bool no_backslash_escapes() const override { return inner_.no_backslash_escapes(); }
    std::optional<std::uint64_t> matched_rows() const override { return inner_.matched_rows(); }

    void heard();
    std::chrono::steady_clock::time_point last_heard() const;
    // True once the stall limit passed: whatever the transfer answers then is not its whole work.
    bool stalled() const { return stalled_.load(); }
    void set_stalled() { stalled_ = true; }

  private:
    SqlConn& inner_;
    std::atomic<std::chrono::steady_clock::rep> last_;
    std::atomic<bool> stalled_{false};
};

namespace detail {
// Waits until `conn` has heard nothing for `limit`, then marks it stalled, asks the server to stop
// the statement and gives it kStopGrace to end. Ends early only when cancelled.
boost::asio::awaitable<void> stop_when_stalled(WatchedConn& conn, std::chrono::seconds limit);
}  // namespace detail

// `op`, which works through `conn`, until the server has been silent for `limit`: then the
// statement is stopped on the server, `op` is cancelled if it has not ended within kStopGrace (its
// connection is then left unusable, so that it is closed rather than pooled again), and the call
// answers transfer_stall_text. A limit of zero or less watches nothing.
template <class T>
boost::asio::awaitable<Result<T>> within_stall_limit(WatchedConn& conn, boost::asio::awaitable<Result<T>> op,
                                                     std::chrono::seconds limit, std::string_view what) {
    if (limit.count() <= 0) co_return co_await std::move(op);
    conn.heard();
    auto first = co_await runtime::first_of(std::move(op), detail::stop_when_stalled(conn, limit));
    if (first.index() == 0 && !conn.stalled()) co_return std::move(std::get<0>(first));
    co_return make_error(Errc::timeout, transfer_stall_text(limit, what));
}

}  // namespace quorv::db
