/*
 * Binds the refresh options to the application state; the lock coroutine and keep_alive both share
 * ownership of that state.
 */
#include "app/vault_refresh.hpp"

#include "vault/events.hpp"

namespace quorv::app {

vault::RefreshOptions vault_refresh_options(const std::shared_ptr<state::AppState>& state) {
    vault::RefreshOptions options;
    options.lock = [state]() -> boost::asio::awaitable<vault::LockedManager> {
        auto guard =
            std::make_shared<runtime::Mutex<identity::VaultState>::Guard>(co_await state->vault_lock->lock());
        // Taken before the guard is moved away; the guard sits on the heap, so its address does
        // not change with the move.
        vault::VaultManager* manager = &(*guard)->manager;
        co_return vault::LockedManager{std::move(guard), manager};
    };
    options.announce = [sink = state->events->sink()](const std::string& vault_id) {
        (void)sink.send(vault::events::kSynced, vault_id);
    };
    options.timer = vault::system_refresh_timer();
    options.keep_alive = state;
    return options;
}

}  // namespace quorv::app
