/*
 * Holds the checks and the locked state that the database commands share, and settles an incoming
 * connection in a fixed order: its id, then its password, then its route. The id comes first
 * because the saved password is looked up by it.
 */
#include "ipc/db/frame.hpp"

#include <variant>

#include "db/engine_record.hpp"
#include "db/store/stored_form.hpp"
#include "devops/switches.hpp"

namespace quorv::ipc::db_cmd {

Status databases_on(state::AppState& state) {
    return state.slot<devops::DevopsSwitches>().require_enabled(devops::Tool::databases);
}

runtime::Mutex<db::DatabaseState>& database_state(state::AppState& state) {
    return state.slot<db::DatabaseSlot>().state;
}

boost::asio::awaitable<Status> prepare_connection(state::AppState& state, db::DbConnection& connection,
                                                  bool keep_password) {
    db::drop_input_only_flags(connection);
    if (connection.id.empty()) connection.id = db::new_connection_id();
    if (connection.passwordRef) {
        db::wipe_password(connection);
    } else if (keep_password && (!connection.password || connection.password->empty())) {
        // Both locks stay held to the end of this branch, since loading the saved connections uses
        // the vault and fills the database state.
        auto vault = co_await state.vault_lock->lock();
        auto database = co_await database_state(state).lock();
        QUORV_CO_CHECK(co_await db::load_db_connections(database->saved, vault->manager));
        db::wipe_password(connection);
        // A connection that got its id just above finds no saved entry here and goes on without a
        // password.
        if (const db::DbConnection* saved = database->saved.find(connection.id); saved && saved->password)
            connection.password = *saved->password;
    }
    if (db::engine_record(connection.engine).local_file &&
        !std::holds_alternative<sessions::Route::Direct>(connection.route.value))
        co_return make_error(Errc::invalid_argument, std::string(kSqliteThroughSsh));
    co_return ok_status();
}

}  // namespace quorv::ipc::db_cmd
