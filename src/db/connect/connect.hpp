// Opening a saved connection: the route checks of a session route with a password-manager entry,
// the fetching of that entry's password, the tunnel through SSH and the open database entry with
// its "__meta__" session; asking an opened entry what its server is, and closing one.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "db/catalog/records.hpp"
#include "db/connection.hpp"
#include "db/registry/registry.hpp"
#include "db/replies.hpp"
#include "prompts/prompter.hpp"
#include "pwmanager/config.hpp"
#include "pwmanager/unlock.hpp"
#include "sessions/route.hpp"

namespace quorv::db {

// What opening a connection needs from the application.
struct ConnectEnv {
    // The saved sessions a route names and the key of their approvals.
    std::shared_ptr<sessions::VaultLock> vault;
    // Where the password manager's settings are kept.
    pwmanager::SettingsStore pwmanager;
    // Asks the user to unlock the password manager (null: nobody to ask).
    std::shared_ptr<prompts::Prompter> prompter;
    // The SSH connections a tunnel goes through.
    sessions::RouteEnv route;
    // What the entry's pools are made with.
    PoolSettings pool_settings;
    std::shared_ptr<PoolTimer> pool_timer;
};

// For a session route with a password-manager reference: reads the saved session (its errors
// pass), refuses one that is not SSH, then checks the route: against the editor's `routeContext`
// when the record came with the request (`from_editor`, DB_ROUTE_UNCONFIRMED), against the stored
// approval when it was loaded by id (DB_ROUTE_CHANGED). Gives the session's route context, which
// the tunnel then expects, or nothing for a connection the checks do not apply to. Takes the vault
// lock itself: callers must not hold it.
boost::asio::awaitable<Result<std::optional<std::string>>> check_connection_route(
    const ConnectEnv& env, const DbConnection& connection, bool from_editor);

// The password to log in with: with a password-manager reference the entry's, fetched inside
// `scope` (its failures are the password manager's); without one a copy of the record's own.
boost::asio::awaitable<Result<crypto::SecretBytes>> login_password(
    const ConnectEnv& env, const DbConnection& connection, std::shared_ptr<pwmanager::UnlockScope> scope);

// With a password-manager reference, fetches the entry's password (inside `scope`) and puts it in
// place of the stored one; without one, changes nothing. Its failures are the password manager's.
boost::asio::awaitable<Status> resolve_connection_password(const ConnectEnv& env, DbConnection& connection,
                                                           std::shared_ptr<pwmanager::UnlockScope> scope);

// Opens a prepared connection: the route checks, the password (inside an unlock scope named after
// the connection; the entry keeps it in a wiping buffer, its record holds none), the tunnel for a
// route through SSH to the trimmed host and the engine's default port, then the entry: an SQL
// entry with its "__meta__" session, or a Redis entry with its default database's client.
// Registers nothing.
boost::asio::awaitable<Result<DbEntry>> connect_database(const ConnectEnv& env, DbConnection connection,
                                                         bool from_editor);

// What the server of an opened entry is (the SQL "__meta__" session's facts, or Redis's INFO).
boost::asio::awaitable<Result<DetectResult>> detect_entry(const DbEntry& entry);

// Opens the prepared connection, asks the server for its facts and closes it again.
boost::asio::awaitable<Result<ServerInfo>> test_prepared_connection(const ConnectEnv& env,
                                                                    DbConnection& connection);

// Closes an entry taken out of the registry: an SQL entry's sessions and pools (waiting for the
// statements that still run); a Redis entry's connections are closed, so that the calls waiting
// on its server end at once with kClosedBeforeAnswer.
boost::asio::awaitable<void> close_entry(std::optional<DbEntry> entry);

// For the log: "Postgres alice@db.example:0 via Session { session_id: \"s1\" }".
std::string connection_label(const DbConnection& connection);

}  // namespace quorv::db
