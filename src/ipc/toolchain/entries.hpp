// The toolchain commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/toolchain/commands.hpp"

namespace quorv::ipc::toolchain_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&toolchain_check>("toolchain_check", Effect::changes_nothing),
    task<&toolchain_install>("toolchain_install", Effect::changes),
};

}  // namespace quorv::ipc::toolchain_cmd
