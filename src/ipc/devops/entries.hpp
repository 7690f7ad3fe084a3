// The DevOps area switch command.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/devops/commands.hpp"

namespace quorv::ipc::devops_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&devops_set_enabled>("devops_set_enabled", Effect::changes),
    task<&devops_save_text>("devops_save_text", Effect::changes),
};

}  // namespace quorv::ipc::devops_cmd
