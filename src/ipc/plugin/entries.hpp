// The plug-in area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/plugin/commands.hpp"

namespace quorv::ipc::plugin_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&plugin_discover>("plugin_discover", Effect::changes_nothing),
    task<&plugin_load>("plugin_load", Effect::changes),
    task<&plugin_unload>("plugin_unload", Effect::changes),
    task<&plugin_reload>("plugin_reload", Effect::changes),
    task<&plugin_list>("plugin_list", Effect::changes_nothing),
    task<&plugin_call_action>("plugin_call_action", Effect::changes),
    task<&plugin_get_ui>("plugin_get_ui", Effect::changes_nothing),
    task<&plugin_dispatch_hook>("plugin_dispatch_hook", Effect::changes),
    task<&plugin_get_config>("plugin_get_config", Effect::changes_nothing),
    task<&plugin_set_config>("plugin_set_config", Effect::changes),
    task<&plugin_get_dir>("plugin_get_dir", Effect::changes_nothing),
    task<&plugin_set_dir>("plugin_set_dir", Effect::changes),
};

}  // namespace quorv::ipc::plugin_cmd
