// The plug-ins' start-up loading: once, at the first unlock of the vault in this run (grants
// cannot be read before it, and a plug-in the user switched off must not run), every discovered
// plug-in whose stored grant record is enabled is loaded with its stored grants. A plug-in with no
// stored record is not loaded: nobody switched it on.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::plugin_cmd {

inline constexpr std::chrono::milliseconds kUnlockPoll{500};

// The loading itself, for a state whose vault is unlocked now (a locked one loads nothing).
boost::asio::awaitable<void> auto_load_plugins(std::shared_ptr<state::AppState> state);

// Waits for the first unlock, then loads.
std::function<boost::asio::awaitable<void>()> startup_loading_step(std::shared_ptr<state::AppState> state);

}  // namespace quorv::ipc::plugin_cmd
