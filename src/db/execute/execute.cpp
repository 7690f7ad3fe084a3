#include "db/execute/execute.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "db/conn/limits.hpp"
#include "db/conn/reply_writer.hpp"
#include "db/conn/runner.hpp"
#include "db/engine_record.hpp"
#include "db/registry/sessions.hpp"
#include "db/replies.hpp"
#include "db/script_analysis.hpp"
#include "db/store/statement_policy.hpp"
#include "records/records.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// Ends kStopGrace after the server took a stop of the session's statement (`overdue` then set);
// a run that has not ended by then is cut off.
asio::awaitable<void> overdue_after_stop(SessionConn& session, bool& overdue) {
    if (!co_await session.stop_asked.notified_unless_cancelled()) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(kStopGrace);
    if (auto [ec] = co_await timer.async_wait(runtime::kUseTuple); ec) co_return;
    overdue = true;
}

}  // namespace

asio::awaitable<Result<std::string>> execute_script(OpenDatabase& entry, ScriptRun run) {
    const std::vector<AnalyzedStatement> statements = classify_script(entry.conn.engine, run.script);
    if (statements.empty()) co_return make_error(Errc::invalid_argument, std::string(kNoSql));
    QUORV_CO_TRY(std::vector<AnalyzedStatement> to_confirm,
                 check_statement_policy(entry.conn, statements, run.confirmed));
    if (!to_confirm.empty())
        co_return records::to_json(ExecuteReply{execute_reply::Confirm{std::move(to_confirm)}});

    QUORV_CO_TRY(std::shared_ptr<SessionConn> session,
                 co_await open_sql_connection(entry, std::move(run.database), std::move(run.owner)));
    const std::uint64_t max_rows = std::min(run.max_rows.value_or(kDefaultMaxRows), kMaxExecuteRows);
    const std::chrono::seconds limit =
        std::min(std::chrono::minutes(run.time_limit_minutes.value_or(kDefaultStatementLimit.count())),
                 std::chrono::minutes(kMaxStatementLimit));
    // The rows go into the reply's text as they come; a failed statement takes its own back out.
    ReplyWriter reply(max_rows);
    std::optional<StatementError> error;
    {
        auto conn = co_await session->conn.lock();
        if (!*conn) co_return make_error(Errc::not_found, std::string(kNotConnected));
        BrokenRunGuard guard(*session, *conn);
        for (std::size_t i = 0; i < statements.size(); ++i) {
            bool overdue = false;
            auto first = co_await runtime::first_of(run_within(**conn, statements[i].sql, reply, limit),
                                                    overdue_after_stop(*session, overdue));
            Result<void> ran = first.index() == 0 ? std::move(std::get<0>(first)) : Result<void>{};
            if (first.index() == 1 && overdue) {
                // The server took the stop and went on with the statement: the run was cut off,
                // which leaves the connection to be closed, and with it the statement.
                reply.drop_run();
                ran = make_error(Errc::timeout, std::string(kStopIgnored));
            }
            if (!ran) {
                error = StatementError{i, statements[i].sql, std::move(ran).error().message};
                break;
            }
        }
    }
    co_return reply.finish(error);
}

asio::awaitable<Status> cancel_statement(OpenDatabase& entry, std::string_view database,
                                         std::string_view owner) {
    const std::optional<SqlSession> session = co_await find_session(entry, database, owner);
    if (!session || !session->server_id) co_return make_error(Errc::not_found, std::string(kNothingToStop));
    const EngineRecord& engine = engine_record(entry.conn.engine);
    const std::optional<std::string> statement = engine.kill_sql(*session->server_id, true);
    if (!statement) co_return make_error(Errc::unavailable, std::string(kCannotStop));
    QUORV_CO_TRY(std::shared_ptr<SessionConn> control,
                 co_await open_sql_connection(entry, std::string(database), std::string(kControlOwner)));
    QUORV_CO_CHECK(co_await within_call_limit(
        [](std::shared_ptr<SessionConn> control, std::string statement) -> asio::awaitable<Status> {
            auto conn = co_await control->conn.lock();
            if (!*conn) co_return make_error(Errc::not_found, std::string(kNotConnected));
            BrokenRunGuard guard(*control, *conn);
            QUORV_CO_CHECK(co_await fetch_rows(**conn, statement, 1));
            co_return ok_status();
        }(control, *statement)));
    // The statement has kStopGrace to end; a server that takes the stop and reads on loses the
    // statement's connection.
    session->conn->stop_asked.notify_waiters();
    if (engine.cancel_ends_session)
        co_await remove_session(entry, database, owner, SessionEnd::ended_on_server);
    co_return ok_status();
}

}  // namespace quorv::db
