// What the container commands share before their own steps: the Containers switch, the registry
// in the application state, and finding an opened engine by its key.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string_view>

#include "container/registry.hpp"
#include "core/result.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::container_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// Passes while the Containers switch is on; else "Containers is turned off. Turn it on in
// Settings → DevOps.".
Status containers_on(state::AppState& state);

runtime::Mutex<container::ContainerRegistry>& container_registry(state::AppState& state);

// The engine under `key`, a reference of the caller's own: the switch check first, then "Not
// connected to that host; open it again." for a key that is not open.
Task<std::shared_ptr<const container::OpenEngine>> find_engine(state::AppState& state, std::string_view key);

// Passes unless the engine is read-only, else "This host is read-only. Turn that off in its
// settings to make changes.".
Status require_writable(const container::OpenEngine& engine);

}  // namespace quorv::ipc::container_cmd
