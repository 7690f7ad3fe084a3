// How long a transfer (a table's export, a backup, a restore) may go without hearing from its
// server. A transfer goes on as long as the server sends, however long the whole takes. A
// statement may work silently before its first answer (an index build, a sort) for up to the
// first-answer limit; once it has answered, the server may be silent for at most the stall limit
// between answers. Past either, the statement is stopped on the server and the transfer ends with
// a sentence naming the limit that passed.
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
#include "db/conn/limits.hpp"
#include "db/conn/sql_conn.hpp"
#include "runtime/deadline.hpp"

namespace quorv::db {

// Silence from the server (no row, no statement's end) after which a transfer ends. Far above what
// a slow but live server keeps a statement's rows or answers waiting.
inline constexpr std::chrono::seconds kTransferStallLimit{120};

// Silence allowed from a statement that has not answered yet: it may be computing (building an
// index, sorting, grouping) before it sends anything, as long as a user's statement may run.
inline constexpr std::chrono::seconds kTransferFirstAnswerLimit = kDefaultStatementLimit;

// The limits a transfer's statements are held to. A limit of zero or less is not watched.
struct TransferLimits {
    std::chrono::seconds stall = kTransferStallLimit;
    std::chrono::seconds first_answer = kTransferFirstAnswerLimit;
};

// "The server sent nothing for 120 s; the export was stopped." (`what`: "export", "backup",
// "restore").
std::string transfer_stall_text(std::chrono::seconds limit, std::string_view what);
// "The server did not answer the statement within 60 min; the restore was stopped."
std::string transfer_no_answer_text(std::chrono::seconds limit, std::string_view what);

// A session connection whose runs are watched: the start of each run, each batch of rows, each
// count and each run's end count as the server having been heard. From a run's start until its
// first answer (its columns, rows, a count, bytes of its response, or its end) the run has not
// been answered.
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
    void discard() noexcept override { inner_.discard(); }

    // The server answered the current run (or no run is waiting on it).
    void heard();
    // A run starts: the server has not answered it yet.
    void started();
    std::chrono::steady_clock::time_point last_heard() const;
    bool answered() const { return answered_.load(); }
    // True once a limit passed: whatever the transfer answers then is not its whole work.
    bool stalled() const { return stalled_.load(); }
    // True when the limit that passed was the first-answer limit.
    bool unanswered() const { return unanswered_.load(); }
    void set_stalled(bool before_first_answer) {
        unanswered_ = before_first_answer;
        stalled_ = true;
    }

  private:
    SqlConn& inner_;
    std::atomic<std::chrono::steady_clock::rep> last_;
    std::atomic<bool> answered_{true};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> unanswered_{false};
};

namespace detail {
// Waits until `conn` has heard nothing for the limit in force (the first-answer limit while its run
// has not been answered, the stall limit otherwise), then marks it stalled, asks the server to
// stop the statement and gives it kStopGrace to end. Looks again at least every stall limit, so
// a stall after a long first wait is still seen about the stall limit after the last answer.
// Ends early only when cancelled.
boost::asio::awaitable<void> stop_when_stalled(WatchedConn& conn, TransferLimits limits);
}  // namespace detail

// `op`, which works through `conn`, until the server has been silent past a limit of `limits`:
// then the statement is stopped on the server, `op` is cancelled if it has not ended within
// kStopGrace (its connection is then left unusable, so that it is closed rather than pooled
// again), and the call answers transfer_no_answer_text or transfer_stall_text. When both limits
// are zero or less nothing is watched.
template <class T>
boost::asio::awaitable<Result<T>> within_stall_limit(WatchedConn& conn, boost::asio::awaitable<Result<T>> op,
                                                     TransferLimits limits, std::string_view what) {
    if (limits.stall.count() <= 0 && limits.first_answer.count() <= 0) co_return co_await std::move(op);
    conn.heard();
    auto first = co_await runtime::first_of(std::move(op), detail::stop_when_stalled(conn, limits));
    if (first.index() == 0 && !conn.stalled()) co_return std::move(std::get<0>(first));
    co_return make_error(Errc::timeout, conn.unanswered() ? transfer_no_answer_text(limits.first_answer, what)
                                                          : transfer_stall_text(limits.stall, what));
}

}  // namespace quorv::db
