#include "ipc/db/connect.hpp"

#include <utility>

#include "ipc/db/frame.hpp"
#include "state/pwmanager_store.hpp"
#include "state/ssh_env.hpp"

namespace quorv::ipc::db_cmd {

namespace asio = boost::asio;

namespace {

// Everything but the pool settings.
db::ConnectEnv application_env(state::AppState& state) {
    return {.vault = state.vault_lock,
            .pwmanager = state::pwmanager_store(state),
            .prompter = state.prompter,
            .route = state::route_env(state),
            .pool_settings = {},
            .pool_timer = {}};
}

}  // namespace

asio::awaitable<db::ConnectEnv> connect_env(state::AppState& state) {
    db::ConnectEnv env = application_env(state);
    auto database = co_await database_state(state).lock();
    env.pool_settings = database->open.pool_settings;
    env.pool_timer = database->open.pool_timer;
    co_return env;
}

asio::awaitable<Result<std::optional<std::string>>> check_connection_route(state::AppState& state,
                                                                           const db::DbConnection& connection,
                                                                           bool from_editor) {
    co_return co_await db::check_connection_route(application_env(state), connection, from_editor);
}

asio::awaitable<Status> resolve_connection_password(state::AppState& state, db::DbConnection& connection,
                                                    std::shared_ptr<pwmanager::UnlockScope> scope) {
    co_return co_await db::resolve_connection_password(application_env(state), connection, std::move(scope));
}

asio::awaitable<Result<std::shared_ptr<db::OpenDatabase>>> resolve_sql_database(state::AppState& state,
                                                                                std::string_view id) {
    QUORV_CO_CHECK(databases_on(state));
    auto database = co_await database_state(state).lock();
    co_return db::lookup_sql_database(database->open, id);
}

asio::awaitable<Result<std::shared_ptr<db::RedisDatabase>>> resolve_redis_database(state::AppState& state,
                                                                                   std::string_view id) {
    QUORV_CO_CHECK(databases_on(state));
    auto database = co_await database_state(state).lock();
    co_return db::lookup_redis_database(database->open, id);
}

}  // namespace quorv::ipc::db_cmd
