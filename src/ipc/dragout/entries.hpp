// The drag-out area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/dragout/commands.hpp"

namespace quorv::ipc::dragout_cmd {

// Binds each drag-out handler to a command name and a stated effect, in one table shared by the
// sources that include it.
inline constexpr CommandEntry kEntries[] = {
    task<&dragout_start>("dragout_start", Effect::changes),
    task<&drag_preview_icon>("drag_preview_icon", Effect::changes_nothing),
};

}  // namespace quorv::ipc::dragout_cmd
