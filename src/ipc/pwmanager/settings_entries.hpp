// The password-manager settings commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/pwmanager/settings_commands.hpp"

namespace quorv::ipc::pwmanager_cmd {

// Only saving counts as a change: it stores settings and forgets passphrases, while reading just
// loads them and builds the view.
inline constexpr CommandEntry kSettingsEntries[] = {
    task<&pwmanager_get_config>("pwmanager_get_config", Effect::changes_nothing),
    task<&pwmanager_save_config>("pwmanager_save_config", Effect::changes),
};

}  // namespace quorv::ipc::pwmanager_cmd
