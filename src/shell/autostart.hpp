// Starting Quorv at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/quorv.desktop
// (default ~/.config/autostart).
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace quorv::shell {

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path autostart_entry_path();
// Writes the entry so that `executable` starts at login.
Status enable_autostart(const std::filesystem::path& executable);
// Removes the entry; no entry is not a failure.
Status disable_autostart();
bool autostart_enabled();

}  // namespace quorv::shell
