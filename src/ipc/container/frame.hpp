// What the container commands share before their own steps: the Containers switch, the registry
// in the application state, finding an opened engine by its key, and ending a call when its host
// is closed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string_view>
#include <utility>

#include "container/call_closer.hpp"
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

// `op` on `engine`, ended with "The host was closed before its engine answered." when its host
// is closed first (`op` is then cancelled and has finished).
template <class T>
Task<T> until_closed(const container::OpenEngine& engine, boost::asio::awaitable<Result<T>> op) {
    return runtime::until_closed(*engine.calls, std::move(op), container::kHostClosed);
}

}  // namespace quorv::ipc::container_cmd
