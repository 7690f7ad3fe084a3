// Opening an open connection's entry (db_connect), closing it (db_disconnect) and closing one
// owner's session (db_close_session).
#include <utility>

#include "db/registry/open_database.hpp"
#include "db/registry/sessions.hpp"
#include "ipc/db/commands.hpp"
#include "ipc/db/connect.hpp"
#include "ipc/db/frame.hpp"
#include "logging/log.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

namespace {

// The record to open and whether it came with the request: the request's record under the id
// `id` (prepared, a saved password kept), or the saved one, its use recorded first.
Task<std::pair<db::DbConnection, bool>> connection_to_open(state::AppState& state, ConnectArgs& args) {
    if (args.connection) {
        db::DbConnection connection = *args.connection;
        // The request's id wins over the one inside the record, so the record being opened carries
        // the same id that db_connect registers the entry under.
        connection.id = args.id;
        QUORV_CO_CHECK(co_await prepare_connection(state, connection, true));
        co_return std::pair{std::move(connection), true};
    }
    // The vault lock comes first, then the database state. Both last until this coroutine returns,
    // so the caller connects with neither held.
    auto vault = co_await state.vault_lock->lock();
    auto database = co_await database_state(state).lock();
    QUORV_CO_TRY(db::DbConnection saved, co_await db::record_connection_use(database->saved, vault->manager,
                                                                            args.id, db::now_millis()));
    co_return std::pair{std::move(saved), false};
}

}  // namespace

Task<db::DetectResult> db_connect(state::AppState& state, ConnectArgs& args) {
    // Set up before the first check that can return early, so the guard on the request's own
    // record covers every way out.
    std::optional<PasswordWipe> wipe_argument;
    if (args.connection) wipe_argument.emplace(*args.connection);
    QUORV_CO_CHECK(databases_on(state));
    QUORV_CO_TRY(auto prepared, co_await connection_to_open(state, args));
    // These names refer into `prepared`, which must therefore outlive the guard on `connection`
    // below.
    auto& [connection, from_editor] = prepared;
    PasswordWipe wipe(connection);
    const std::string label = db::connection_label(connection);
    const db::ConnectEnv env = co_await connect_env(state);
    Result<db::DbEntry> opened = co_await db::connect_database(env, connection, from_editor);
    if (!opened) {
        QLOG_WARN(kLogTarget, "db_connect {}: {}", label, opened.error().message);
        co_return std::move(opened).error();
    }
    db::DbEntry entry = std::move(*opened);
    // Registered only once the server has answered what it is.
    Result<db::DetectResult> detected = co_await db::detect_entry(entry);
    if (!detected) {
        QLOG_WARN(kLogTarget, "db_connect {}: {}", label, detected.error().message);
        // The entry is not in the registry yet, so nothing else would close it on this path.
        co_await db::close_entry(std::move(entry));
        co_return std::move(detected).error();
    }
    // Declared outside the locked block so that an entry already open under this id is swapped out
    // under the lock but closed after it is released. Connecting the same id twice leaves the
    // second entry registered and closes the first.
    std::optional<db::DbEntry> replaced;
    {
        auto database = co_await database_state(state).lock();
        replaced = db::register_database(database->open, args.id, std::move(entry));
    }
    co_await db::close_entry(std::move(replaced));
    QLOG_INFO(kLogTarget, "Connected database {}", args.id);
    co_return std::move(*detected);
}

Task<void> db_disconnect(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_CHECK(databases_on(state));
    std::optional<db::DbEntry> removed;
    {
        auto database = co_await database_state(state).lock();
        // Once taken out under the lock, the entry can no longer be found by this id while it
        // closes.
        removed = db::take_database(database->open, args.id);
    }
    co_await db::close_entry(std::move(removed));
    co_return ok_status();
}

Task<void> db_close_session(state::AppState& state, SessionArgs& args) {
    // The shared pointer keeps the database object alive through the wait below, even if a
    // disconnect takes it out of the registry meanwhile.
    QUORV_CO_TRY(std::shared_ptr<db::OpenDatabase> entry, co_await resolve_sql_database(state, args.id));
    co_await db::remove_session(*entry, args.database, args.owner, db::SessionEnd::let_go);
    co_return ok_status();
}

}  // namespace quorv::ipc::db_cmd
