// The shell's updater plug-in ("plugin:updater|check", "plugin:updater|download_and_install"):
// checks the release feed, downloads a release, verifies its signature and puts it in the place
// of the program file; the page then asks to restart.
#pragma once

#include "shell/plugin_router.hpp"
#include "update/updater.hpp"

namespace quorv::shell {

void install_updater_plugin(PluginRouter& router, update::UpdaterSettings settings,
                            update::UpdaterOptions options);

}  // namespace quorv::shell
