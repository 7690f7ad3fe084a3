// The X server area's own state (a slot of the shared state): set by x11server_cancel; an
// installation of an X server would stop at it (none is built here).
#pragma once

#include <atomic>

namespace quorv::ipc::x11server_cmd {

struct X11ServerCancel {
    std::atomic<bool> requested{false};
};

}  // namespace quorv::ipc::x11server_cmd
