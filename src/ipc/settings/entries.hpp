// The settings area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/settings/commands.hpp"

namespace quorv::ipc::settings_cmd {

// The two reads are marked as changing nothing and sit in the quick lane; the three commands that
// write or delete are marked as changing and name no lane.
inline constexpr CommandEntry kEntries[] = {
    task<&settings_get_all>("settings_get_all", Effect::changes_nothing, Lane::quick),
    task<&settings_get>("settings_get", Effect::changes_nothing, Lane::quick),
    task<&settings_set>("settings_set", Effect::changes),
    task<&settings_delete>("settings_delete", Effect::changes),
    task<&settings_save_all>("settings_save_all", Effect::changes),
};

}  // namespace quorv::ipc::settings_cmd
