// Running a script on an editor tab's session (db_execute) and stopping the statement that runs on
// one (db_cancel).
#include <algorithm>
#include <string>
#include <utility>

#include "db/conn/limits.hpp"
#include "db/conn/reply_writer.hpp"
#include "db/conn/runner.hpp"
#include "db/registry/sessions.hpp"
#include "db/script_analysis.hpp"
#include "db/store/statement_policy.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"
#include "records/records.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kNoSql = "There is no SQL to run";
constexpr std::string_view kNothingToStop = "Nothing to stop";
constexpr std::string_view kCannotStop = "This database cannot stop a running statement";
constexpr std::uint64_t kDefaultMaxRows = 1000;

// The server's cancel of the connection `server_id`; none for engines that have no such statement.
std::optional<std::string> cancel_statement(db::Engine engine, std::int64_t server_id) {
    const std::string id = std::to_string(server_id);
    switch (engine) {
        case db::Engine::postgres:
            return "SELECT pg_cancel_backend(" + id + ")";
        case db::Engine::mysql:
        case db::Engine::mariadb:
            return "KILL QUERY " + id;
        case db::Engine::mssql:
            return "KILL " + id;
        case db::Engine::sqlite:
        case db::Engine::redis:
            break;
    }
    return std::nullopt;
}

}  // namespace

Task<dispatch::JsonOf<db::ExecuteReply>> db_execute(state::AppState& state, ExecuteArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const std::vector<db::AnalyzedStatement> statements =
        db::classify_script(entry->conn.engine, args.script);
    if (statements.empty()) co_return make_error(Errc::invalid_argument, std::string(kNoSql));
    QUORV_CO_TRY(std::vector<db::AnalyzedStatement> to_confirm,
                 db::check_statement_policy(entry->conn, statements, args.confirmed));
    if (!to_confirm.empty())
        co_return dispatch::JsonOf<db::ExecuteReply>{
            records::to_json(db::ExecuteReply{db::execute_reply::Confirm{std::move(to_confirm)}})};

    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> session,
                 co_await db::open_sql_connection(*entry, args.database, args.owner));
    const std::uint64_t max_rows = std::min(args.maxRows.value_or(kDefaultMaxRows), db::kMaxExecuteRows);
    const std::chrono::seconds limit =
        std::min(std::chrono::minutes(args.timeLimitMinutes.value_or(db::kDefaultStatementLimit.count())),
                 std::chrono::minutes(db::kMaxStatementLimit));
    // The rows go into the reply's text as they come; a failed statement takes its own back out.
    db::ReplyWriter reply(max_rows);
    std::optional<db::StatementError> error;
    {
        auto conn = co_await session->conn.lock();
        if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
        db::BrokenRunGuard guard(*session, *conn);
        for (std::size_t i = 0; i < statements.size(); ++i) {
            Result<void> ran = co_await db::run_within(**conn, statements[i].sql, reply, limit);
            if (!ran) {
                error = db::StatementError{i, statements[i].sql, std::move(ran).error().message};
                break;
            }
        }
    }
    co_return dispatch::JsonOf<db::ExecuteReply>{reply.finish(error)};
}

Task<void> db_cancel(state::AppState& state, SessionArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    const std::optional<std::int64_t> server_id =
        co_await db::session_server_id(*entry, args.database, args.owner);
    if (!server_id) co_return make_error(Errc::not_found, std::string(kNothingToStop));
    const std::optional<std::string> statement = cancel_statement(entry->conn.engine, *server_id);
    if (!statement) co_return make_error(Errc::unavailable, std::string(kCannotStop));
    QUORV_CO_TRY(std::shared_ptr<db::SessionConn> control,
                 co_await db::open_sql_connection(*entry, args.database, std::string(db::kControlOwner)));
    QUORV_CO_CHECK(co_await db::within_call_limit(
        [](std::shared_ptr<db::SessionConn> control, std::string statement) -> Task<void> {
            auto conn = co_await control->conn.lock();
            if (!*conn) co_return make_error(Errc::not_found, std::string(db::kNotConnected));
            db::BrokenRunGuard guard(*control, *conn);
            QUORV_CO_CHECK(co_await db::fetch_rows(**conn, statement, 1));
            co_return ok_status();
        }(control, *statement)));
    // A killed SQL Server session is gone; the owner's next call opens a new one.
    if (entry->conn.engine == db::Engine::mssql)
        co_await db::remove_session(*entry, args.database, args.owner);
    co_return ok_status();
}

}  // namespace quorv::ipc::db_cmd
