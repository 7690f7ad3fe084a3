// The window host for a desktop with a display: GTK 3 windows that each hold one WebKitGTK
// view of the served page, the application menu bar in every window, and the tray icon
// through Ayatana AppIndicator. Website data (local storage, cookies) lives under the data
// directory, so a page keeps its storage across launches as long as its origin stays the same.
#pragma once

#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

struct GtkHostOptions {
    // The application's data directory; the web views keep their data below "webview" in it.
    std::filesystem::path data_dir;
};

// True when a display can be opened (DISPLAY or WAYLAND_DISPLAY set and GTK starts).
// Initialises GTK on the calling thread, which then must run the host.
bool gtk_display_available();

// A host whose event loop runs on the calling thread. Fails when GTK cannot open a display.
Result<std::unique_ptr<shell::WindowHost>> make_gtk_host(GtkHostOptions options);

}  // namespace quorv::desktop
