// The shell's updater plug-in ("plugin:updater|check", "plugin:updater|download_and_install"):
// checks the release feed, and downloads a release only to verify its signature; this build has
// no installer for the downloaded file, so the download ends with a sentence saying so.
#pragma once

#include <string>

#include "shell/plugin_router.hpp"
#include "update/updater.hpp"

namespace quorv::shell {

// The sentence that ends a verified download.
inline constexpr std::string_view kUpdateNotInstalled =
    "The update was downloaded and its signature verified, but this build cannot install it; "
    "download the new version from the releases page.";

void install_updater_plugin(PluginRouter& router, update::UpdaterSettings settings,
                            update::UpdaterOptions options);

}  // namespace quorv::shell
