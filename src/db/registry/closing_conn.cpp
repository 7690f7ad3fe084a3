#include "db/registry/closing_conn.hpp"

#include <boost/asio/this_coro.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/deadline.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// Once the entry closes, asks the server to stop the statement that runs on `conn` (its own
// connection: a cancel request, KILL QUERY), so that it does not run on there after its
// connection is gone; waits for that at most kCloseStopLimit.
asio::awaitable<void> stop_when_closed(SqlConn& conn, runtime::CallCloser& closer,
                                       std::shared_ptr<asio::steady_timer> closing, bool& asked) {
    co_await runtime::wait_closed(std::move(closing));
    // A wait cancelled because the run ended first asks nothing.
    if (!closer.closed()) co_return;
    asked = true;
    (void)co_await runtime::with_deadline(kCloseStopLimit, conn.stop_statement());
}

}  // namespace

asio::awaitable<Result<void>> ClosingConn::run(std::string_view sql, ResultSink& sink) {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<asio::steady_timer> closing = closer_->enter(executor);
    if (!closing) {
        closed_ = true;
        co_return make_error(Errc::cancelled, std::string(kConnectionClosed));
    }
    // The statement runs on while its stop is asked for: a driver asks only during a run.
    bool stop_asked = false;
    auto first = co_await runtime::first_of(
        conn_->run(sql, sink), stop_when_closed(*conn_, *closer_, std::move(closing), stop_asked));
    // A statement that ended once its stop was asked for has no whole result (a stopped SLEEP
    // answers 1), and its error would be the server's words for a stop the user never asked for.
    if (first.index() == 0 && !stop_asked) co_return std::move(std::get<0>(first));
    closed_ = true;
    co_return make_error(Errc::cancelled, std::string(kConnectionClosed));
}

asio::awaitable<std::optional<std::vector<ResultColumn>>> ClosingConn::describe(std::string_view sql) {
    using Columns = std::optional<std::vector<ResultColumn>>;
    Result<Columns> described = co_await runtime::until_closed(
        *closer_,
        [](SqlConn& conn, std::string_view sql) -> asio::awaitable<Result<Columns>> {
            co_return co_await conn.describe(sql);
        }(*conn_, sql),
        kConnectionClosed);
    if (!described) {
        closed_ = true;
        co_return std::nullopt;
    }
    co_return std::move(*described);
}

asio::awaitable<bool> ClosingConn::stop_statement() {
    if (closer_->closed()) co_return false;
    co_return co_await conn_->stop_statement();
}

}  // namespace quorv::db
