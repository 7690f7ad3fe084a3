// The host monitoring commands' entries.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/monitoring/commands.hpp"

namespace quorv::ipc::monitoring_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&monitoring_start>("monitoring_start", Effect::changes),
    task<&monitoring_start_wsl>("monitoring_start_wsl", Effect::changes),
    task<&monitoring_stop>("monitoring_stop", Effect::changes),
    task<&monitoring_get_stats>("monitoring_get_stats", Effect::changes_nothing),
};

}  // namespace quorv::ipc::monitoring_cmd
