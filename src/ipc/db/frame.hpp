// What the database commands share before their own steps: the Databases switch, the database
// state's lock (always taken after the vault's), and the preparation of a connection that comes in
// with a command (a fresh id, the password rule, the SQLite route rule).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "core/result.hpp"
#include "db/connection.hpp"
#include "db/store/store.hpp"
#include "db/store/stored_form.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

// What a command that would change the database answers on a read-only connection.
inline constexpr std::string_view kReadOnlyConnection = "This connection is read-only";

inline constexpr std::string_view kSqliteThroughSsh =
    "A SQLite file is opened on this device; it cannot go through SSH";

// Passes while the Databases switch is on; else "Databases is turned off. Turn it on in Settings
// → DevOps.".
Status databases_on(state::AppState& state);

// The saved connections (and, later, the open databases), behind one lock.
runtime::Mutex<db::DatabaseState>& database_state(state::AppState& state);

// Gives an empty id a fresh UUID; with a password-manager reference drops the password, else with
// `keep_password` and no (or an empty) password takes the saved connection's password of the same
// id (under both locks, vault first); refuses SQLite through anything but a direct route.
boost::asio::awaitable<Status> prepare_connection(state::AppState& state, db::DbConnection& connection,
                                                  bool keep_password);

// Wipes the password a command's argument held, whatever path the command leaves by.
using PasswordWipe = db::PasswordWipe;

}  // namespace quorv::ipc::db_cmd
