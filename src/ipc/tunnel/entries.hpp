// The tunnel commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/tunnel/commands.hpp"

namespace quorv::ipc::tunnel_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&tunnel_create>("tunnel_create", Effect::changes),
    task<&tunnel_list>("tunnel_list", Effect::changes_nothing, Lane::quick),
    task<&tunnel_start>("tunnel_start", Effect::changes),
    task<&tunnel_stop>("tunnel_stop", Effect::changes),
};

}  // namespace quorv::ipc::tunnel_cmd
