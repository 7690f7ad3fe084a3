// The container commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/container/commands.hpp"
#include "ipc/container/file_commands.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&ctr_close>("ctr_close", Effect::changes),
    // Files inside containers.
    task<&ctr_log_files>("ctr_log_files", Effect::changes_nothing),
};

}  // namespace quorv::ipc::container_cmd
