// The window host's entry points as one table. The GTK and WebKitGTK side of this folder is built
// twice: into the static library the tests link, and into a module (libquorv_window.so) that the
// program opens only when it shows a window, so that a headless back end never maps GTK or WebKit.
// The module exports the table below under kWindowModuleSymbol.
#pragma once

#include <memory>

#include "core/result.hpp"
#include "desktop/file_drag.hpp"
#include "desktop/gtk_host.hpp"
#include "desktop/window_services.hpp"
#include "platform/local_clipboard.hpp"
#include "shell/plugin_router.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

struct WindowModule {
    Result<std::unique_ptr<shell::WindowHost>> (*make_host)(GtkHostOptions options);
    std::shared_ptr<platform::LocalClipboard> (*make_clipboard)(shell::WindowHost& host);
    void (*install_services)(shell::PluginRouter& router, shell::WindowHost& host, WindowServiceHooks hooks);
    void (*start_drag)(shell::WindowHost& host, FileDragRequest request, FileDragDone done);
};

inline constexpr const char* kWindowModuleFile = "libquorv_window.so";
inline constexpr const char* kWindowModuleSymbol = "quorv_window_module";

}  // namespace quorv::desktop
