// The shell services a native window offers its pages: file and message dialogs, the clipboard,
// opening addresses and files with the desktop's handler, window control (minimise, maximise,
// full screen, dragging, close, destroy, hide), web-view zoom and restarting the application.
// Each is served on the window host's event loop. A host without windows gets none of them, so
// the router keeps answering with its "not available" sentence and the page uses its fallback.
#pragma once

#include <functional>

#include "shell/plugin_router.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

struct WindowServiceHooks {
    // Ends the application and starts it again ("plugin:process|restart").
    std::function<void()> restart;
};

// Adds the handlers to `router` when `host` is the GTK host; `host` must outlive the router's use.
void install_window_services(shell::PluginRouter& router, shell::WindowHost& host, WindowServiceHooks hooks);

}  // namespace quorv::desktop
