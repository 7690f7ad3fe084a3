// The problem report area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/report/commands.hpp"

namespace quorv::ipc::report_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&report_prepare>("report_prepare", Effect::changes),
    inline_command<&report_reveal>("report_reveal", Effect::changes_nothing),
};

}  // namespace quorv::ipc::report_cmd
