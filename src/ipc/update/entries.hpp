// The update area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/update/commands.hpp"

namespace quorv::ipc::update_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&app_update_check>("app_update_check", Effect::changes_nothing),
};

}  // namespace quorv::ipc::update_cmd
