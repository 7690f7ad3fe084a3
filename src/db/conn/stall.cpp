/*
 * Times a server's silence while a transfer runs. WatchedConn::run slips its own sink between the
 * connection and the caller's, so that arriving results refresh a shared timestamp and an answered
 * flag. stop_when_stalled runs beside the transfer, reads both and sleeps until a limit could have
 * passed. On a stall it sets the flags from which within_stall_limit picks one of the two
 * sentences built here.
 */
#include "db/conn/stall.hpp"

#include <algorithm>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "db/conn/limits.hpp"
#include "runtime/use_tuple.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Passes everything on to the sink of the run and tells the connection each time the server
// has sent something.
class HeardSink final : public ResultSink {
  public:
    HeardSink(ResultSink& inner, WatchedConn& conn) : inner_(inner), conn_(conn) { follow_settings(inner); }
    void begin(std::vector<ResultColumn> columns) override {
        // The drivers open an empty result before the server has said anything; columns are an
        // answer.
        if (!columns.empty()) conn_.heard();
        inner_.begin(std::move(columns));
    }
    std::vector<ResultColumn>& columns() override { return inner_.columns(); }
    std::size_t room() const override { return inner_.room(); }
    asio::awaitable<void> rows(std::vector<Row> batch) override {
        conn_.heard();
        co_await inner_.rows(std::move(batch));
        // The time a slow consumer took is not the server's silence.
        conn_.heard();
    }
    void skipped(std::uint64_t count) override {
        conn_.heard();
        inner_.skipped(count);
    }
    void affected(std::uint64_t n) override {
        conn_.heard();
        inner_.affected(n);
    }
    void set_affected(std::optional<std::uint64_t> n) override { inner_.set_affected(n); }
    void received() override {
        conn_.heard();
        inner_.received();
    }

  private:
    ResultSink& inner_;
    WatchedConn& conn_;
};

}  // namespace

std::string transfer_stall_text(std::chrono::seconds limit, std::string_view what) {
    std::string text = "The server sent nothing for " + std::to_string(limit.count()) + " s; the ";
    text += what;
    text += " was stopped.";
    return text;
}

std::string transfer_no_answer_text(std::chrono::seconds limit, std::string_view what) {
    const auto n = limit.count();
    std::string text = "The server did not answer the statement within ";
    // Whole minutes are written as minutes: 3600 gives "60 min", 90 gives "90 s".
    text += n >= 60 && n % 60 == 0 ? std::to_string(n / 60) + " min" : std::to_string(n) + " s";
    text += "; the ";
    text += what;
    text += " was stopped.";
    return text;
}

WatchedConn::WatchedConn(SqlConn& inner) : inner_(inner), last_(Clock::now().time_since_epoch().count()) {}

// The time is stored before the flag and the watcher reads them the other way round, so once it
// sees the run answered it cannot measure the stall limit from the run's start.
void WatchedConn::heard() {
    last_ = Clock::now().time_since_epoch().count();
    answered_ = true;
}

void WatchedConn::started() {
    last_ = Clock::now().time_since_epoch().count();
    answered_ = false;
}

Clock::time_point WatchedConn::last_heard() const {
    return Clock::time_point(Clock::duration(last_.load()));
}

asio::awaitable<Result<void>> WatchedConn::run(std::string_view sql, ResultSink& sink) {
    started();
    HeardSink watched(sink, *this);
    Result<void> ran = co_await inner_.run(sql, watched);
    // A failed run counts as an answer too; from here the pause before the next statement is held
    // to the stall limit.
    heard();
    co_return ran;
}

// No sink is involved, so nothing refreshes the clock midway: the whole call has to fit the
// first-answer limit.
asio::awaitable<std::optional<std::vector<ResultColumn>>> WatchedConn::describe(std::string_view sql) {
    started();
    auto described = co_await inner_.describe(sql);
    heard();
    co_return described;
}

namespace detail {

asio::awaitable<void> stop_when_stalled(WatchedConn& conn, TransferLimits limits) {
    // The run in progress may answer and then fall silent while a long first-answer limit is
    // waited out: look again at least every shorter limit.
    Clock::duration step = Clock::duration::max();
    for (const std::chrono::seconds limit : {limits.stall, limits.first_answer})
        if (limit.count() > 0) step = std::min<Clock::duration>(step, limit);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        const bool before_first_answer = !conn.answered();
        const std::chrono::seconds limit = before_first_answer ? limits.first_answer : limits.stall;
        const auto quiet = Clock::now() - conn.last_heard();
        if (limit.count() > 0 && quiet >= limit) {
            // Marked before the stop is sent: the stopped statement may end the transfer first,
            // and within_stall_limit must then see the stall to reject that result.
            conn.set_stalled(before_first_answer);
            break;
        }
        // With limits of 120 s and 3600 s, a watch started with the run first sleeps 120 s. If the
        // only answer came at 10 s, quiet is then 110 s, so it sleeps 10 s more and stops the
        // statement at 130 s instead of 3600 s.
        timer.expires_after(limit.count() > 0 ? std::min<Clock::duration>(limit - quiet, step) : step);
        if (auto [ec] = co_await timer.async_wait(runtime::kUseTuple); ec) co_return;
    }
    // When the stop did not succeed the grace period is skipped and the watch ends at once.
    if (!co_await conn.stop_statement()) co_return;
    timer.expires_after(kStopGrace);
    (void)co_await timer.async_wait(runtime::kUseTuple);
}

}  // namespace detail
}  // namespace quorv::db
