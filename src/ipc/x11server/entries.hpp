// The X server commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/x11server/commands.hpp"

namespace quorv::ipc::x11server_cmd {

inline constexpr CommandEntry kEntries[] = {
    inline_command<&x11server_status>("x11server_status", Effect::changes_nothing),
    inline_command<&x11server_cancel>("x11server_cancel", Effect::changes),
    task<&x11server_install>("x11server_install", Effect::changes),
    task<&x11server_remove>("x11server_remove", Effect::changes),
};

}  // namespace quorv::ipc::x11server_cmd
