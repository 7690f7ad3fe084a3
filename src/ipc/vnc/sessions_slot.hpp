// The VNC area's own state (a slot of the shared state): the live sessions by panel id, held only
// for a lookup and a send that never waits. Their status events go to every window through the
// state's event relay.
#pragma once

#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"
#include "vnc/registry.hpp"

namespace quorv::ipc::vnc_cmd {

struct VncSessions {
    explicit VncSessions(state::AppState& state);

    runtime::Mutex<vnc::VncRegistry> registry;
};

}  // namespace quorv::ipc::vnc_cmd
