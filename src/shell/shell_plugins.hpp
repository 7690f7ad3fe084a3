// The plug-in commands every host serves the same way: application facts, page-to-page events,
// the temporary folder and path joining,
// autostart and process exit. The native host adds dialogs, clipboard, link opening and window
// controls on top; without it those answer with a sentence (see PluginRouter).
#pragma once

#include <filesystem>
#include <functional>

#include "shell/plugin_router.hpp"

namespace quorv::shell {

struct StandardPluginHooks {
    // Ends the application with an exit code ("plugin:process|exit").
    std::function<void(int)> exit;
    // The executable the autostart entry starts.
    std::filesystem::path executable;
};

void install_standard_plugins(PluginRouter& router, StandardPluginHooks hooks);

}  // namespace quorv::shell
