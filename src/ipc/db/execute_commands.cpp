// Running a script on an editor tab's session (db_execute) and stopping the statement that runs on
// one (db_cancel).
#include <utility>

#include "db/execute/execute.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"

namespace quorv::ipc::db_cmd {

Task<dispatch::JsonOf<db::ExecuteReply>> db_execute(state::AppState& state, ExecuteArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    db::ScriptRun run{args.database,  args.owner,   std::move(args.script),
                      args.confirmed, args.maxRows, args.timeLimitMinutes};
    QUORV_CO_TRY(std::string reply, co_await db::execute_script(*entry, std::move(run)));
    co_return dispatch::JsonOf<db::ExecuteReply>{std::move(reply)};
}

Task<void> db_cancel(state::AppState& state, SessionArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_return co_await db::cancel_statement(*entry, args.database, args.owner);
}

}  // namespace quorv::ipc::db_cmd
