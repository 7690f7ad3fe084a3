// The monitoring commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include <array>

#include "ipc/command_entry.hpp"
#include "ipc/monitoring/commands.hpp"

namespace quorv::ipc::monitoring_cmd {

// With the first command this becomes
//   inline constexpr CommandEntry kEntries[] = {
//       task<&monitoring_greeting>("<catalogued name>", Effect::changes_nothing),
//   };
inline constexpr std::array<CommandEntry, 0> kEntries{};

}  // namespace quorv::ipc::monitoring_cmd
