// The plug-ins' state in the application state (`state.slot<PluginSlot>()`): the one plug-in
// manager behind its asynchronous lock, over the `plugins` folder of the data directory, and the
// plug-ins' HTTP client. Also the host context every load hands the manager, and the dispatcher
// through which other commands raise hooks.
#pragma once

#include <memory>

#include "ipc/plugin_hooks.hpp"
#include "plugin/host_api.hpp"
#include "plugin/manager.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::plugin_cmd {

struct PluginSlot {
    explicit PluginSlot(state::AppState& state);

    std::shared_ptr<runtime::Mutex<plugin::PluginManager>> manager;
    std::shared_ptr<plugin::HostHttp> http = std::make_shared<plugin::HostHttp>();
};

// The shared handles of the state for one load (the manager adds the plug-in id).
plugin::HostContext host_context(state::AppState& state);

// Takes the manager's lock and dispatches the event to the loaded plug-ins.
PluginHookDispatcher hook_dispatcher(state::AppState& state);

}  // namespace quorv::ipc::plugin_cmd
