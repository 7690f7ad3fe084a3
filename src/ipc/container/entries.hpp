// The container commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/container/commands.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&ctr_close>("ctr_close", Effect::changes),
};

}  // namespace quorv::ipc::container_cmd
