// The steps of opening a saved connection that stand before any driver: the route checks of a
// session route with a password-manager entry and the fetching of that entry's password. The
// drivers and the registry of open databases come with the connect command; until then testing a
// connection stops after these checks with kTestNotAvailable.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/connection.hpp"
#include "db/replies.hpp"
#include "pwmanager/unlock.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

inline constexpr std::string_view kTestNotAvailable =
    "Testing a connection is not available in this build yet";

// For a session route with a password-manager reference: reads the saved session (its errors
// pass), refuses one that is not SSH, then checks the route: against the editor's `routeContext`
// when the record came with the request (`from_editor`, DB_ROUTE_UNCONFIRMED), against the stored
// approval when it was loaded by id (DB_ROUTE_CHANGED). Gives the session's route context, which
// the tunnel then expects, or nothing for a connection the checks do not apply to. Takes the vault
// lock itself: callers must not hold it.
boost::asio::awaitable<Result<std::optional<std::string>>> check_connection_route(
    state::AppState& state, const db::DbConnection& connection, bool from_editor);

// With a password-manager reference, fetches the entry's password (inside `scope`) and puts it in
// place of the stored one; without one, changes nothing. Its failures are the password manager's.
boost::asio::awaitable<Status> resolve_connection_password(state::AppState& state,
                                                           db::DbConnection& connection,
                                                           std::shared_ptr<pwmanager::UnlockScope> scope);

// Opens the prepared connection, asks the server for its facts and closes it again: answers
// kTestNotAvailable until the drivers and the registry are built.
boost::asio::awaitable<Result<db::ServerInfo>> test_prepared_connection(state::AppState& state,
                                                                        db::DbConnection& connection);

}  // namespace quorv::ipc::db_cmd
