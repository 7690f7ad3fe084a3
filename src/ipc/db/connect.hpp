// What the database commands hand the opening of a connection (db/connect/connect.hpp) from the
// application's state, and the lookup of an open connection by id.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/connect/connect.hpp"
#include "db/connection.hpp"
#include "db/registry/registry.hpp"
#include "pwmanager/unlock.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

// The vault, the password manager, the prompter and the SSH connections of `state`, and the pool
// settings that entries opened now get (the database state is locked to read them).
boost::asio::awaitable<db::ConnectEnv> connect_env(state::AppState& state);

// db::check_connection_route with the state's vault.
boost::asio::awaitable<Result<std::optional<std::string>>> check_connection_route(
    state::AppState& state, const db::DbConnection& connection, bool from_editor);

// db::resolve_connection_password with the state's password manager.
boost::asio::awaitable<Status> resolve_connection_password(state::AppState& state,
                                                           db::DbConnection& connection,
                                                           std::shared_ptr<pwmanager::UnlockScope> scope);

// The open SQL connection `id`: the switch sentence, "Not connected" or "That is a Redis
// connection" otherwise. The database state is locked for the lookup only.
boost::asio::awaitable<Result<std::shared_ptr<db::OpenDatabase>>> resolve_sql_database(state::AppState& state,
                                                                                       std::string_view id);

// The open Redis connection `id`: the switch sentence, "Not connected" or "That is not a Redis
// connection" otherwise.
boost::asio::awaitable<Result<std::shared_ptr<db::RedisDatabase>>> resolve_redis_database(
    state::AppState& state, std::string_view id);

}  // namespace quorv::ipc::db_cmd
