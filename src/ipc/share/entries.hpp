// The sharing area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/share/commands.hpp"

namespace quorv::ipc::share_cmd {

// Binds the sharing commands' names to their coroutines. `share_load` counts as a change although
// it stores nothing, because it overwrites the configuration in memory with the stored one.
inline constexpr CommandEntry kEntries[] = {
    task<&share_get_config>("share_get_config", Effect::changes_nothing),
    task<&share_set_enabled>("share_set_enabled", Effect::changes),
    task<&share_set_ice_servers>("share_set_ice_servers", Effect::changes),
    task<&share_reset_ice_servers>("share_reset_ice_servers", Effect::changes),
    task<&share_load>("share_load", Effect::changes),
};

}  // namespace quorv::ipc::share_cmd
