// The local terminals' commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/pty/commands.hpp"

namespace quorv::ipc::pty_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&pty_spawn>("pty_spawn", Effect::changes),
    task<&pty_write>("pty_write", Effect::changes, {"pty", "id"}),
    task<&pty_resize>("pty_resize", Effect::changes, {"pty", "id"}),
    task<&pty_close>("pty_close", Effect::changes),
};

}  // namespace quorv::ipc::pty_cmd
