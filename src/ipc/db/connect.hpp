// Opening a saved connection: the route checks of a session route with a password-manager entry,
// the fetching of that entry's password, the tunnel through SSH and the open database entry with
// its "__meta__" session; the lookup of an open connection by id, and closing one.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "db/catalog/records.hpp"
#include "db/connection.hpp"
#include "db/registry/registry.hpp"
#include "db/replies.hpp"
#include "pwmanager/unlock.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

// For a session route with a password-manager reference: reads the saved session (its errors
// pass), refuses one that is not SSH, then checks the route: against the editor's `routeContext`
// when the record came with the request (`from_editor`, DB_ROUTE_UNCONFIRMED), against the stored
// approval when it was loaded by id (DB_ROUTE_CHANGED). Gives the session's route context, which
// the tunnel then expects, or nothing for a connection the checks do not apply to. Takes the vault
// lock itself: callers must not hold it.
boost::asio::awaitable<Result<std::optional<std::string>>> check_connection_route(
    state::AppState& state, const db::DbConnection& connection, bool from_editor);

// The password to log in with: with a password-manager reference the entry's, fetched inside
// `scope` (its failures are the password manager's); without one a copy of the record's own.
boost::asio::awaitable<Result<crypto::SecretBytes>> login_password(
    state::AppState& state, const db::DbConnection& connection,
    std::shared_ptr<pwmanager::UnlockScope> scope);

// With a password-manager reference, fetches the entry's password (inside `scope`) and puts it in
// place of the stored one; without one, changes nothing. Its failures are the password manager's.
boost::asio::awaitable<Status> resolve_connection_password(state::AppState& state,
                                                           db::DbConnection& connection,
                                                           std::shared_ptr<pwmanager::UnlockScope> scope);

// Opens a prepared connection: the route checks, the password (inside an unlock scope named after
// the connection; the entry keeps it in a wiping buffer, its record holds none), the tunnel for a
// route through SSH to the trimmed host and the engine's default port, then the entry: an SQL
// entry with its "__meta__" session, or a Redis entry with its default database's client.
// Registers nothing.
boost::asio::awaitable<Result<db::DbEntry>> connect_database(state::AppState& state,
                                                             db::DbConnection connection, bool from_editor);

// What the server of an opened entry is (the SQL "__meta__" session's facts, or Redis's INFO).
boost::asio::awaitable<Result<db::DetectResult>> detect_entry(const db::DbEntry& entry);

// Opens the prepared connection, asks the server for its facts and closes it again.
boost::asio::awaitable<Result<db::ServerInfo>> test_prepared_connection(state::AppState& state,
                                                                        db::DbConnection& connection);

// The open SQL connection `id`: the switch sentence, "Not connected" or "That is a Redis
// connection" otherwise. The database state is locked for the lookup only.
boost::asio::awaitable<Result<std::shared_ptr<db::OpenDatabase>>> resolve_sql_database(state::AppState& state,
                                                                                       std::string_view id);

// The open Redis connection `id`: the switch sentence, "Not connected" or "That is not a Redis
// connection" otherwise.
boost::asio::awaitable<Result<std::shared_ptr<db::RedisDatabase>>> resolve_redis_database(
    state::AppState& state, std::string_view id);

// Closes an entry taken out of the registry: an SQL entry's sessions and pools (waiting for the
// statements that still run); a Redis entry is only let go.
boost::asio::awaitable<void> close_entry(std::optional<db::DbEntry> entry);

// For the log: "Postgres alice@db.example:0 via Session { session_id: \"s1\" }".
std::string connection_label(const db::DbConnection& connection);

}  // namespace quorv::ipc::db_cmd
