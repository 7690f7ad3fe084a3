// The k8s commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include <array>

#include "ipc/k8s/commands.hpp"
#include "ipc/command_entry.hpp"

namespace quorv::ipc::k8s_cmd {

// With the first command this becomes
//   inline constexpr CommandEntry kEntries[] = {
//       task<&k8s_greeting>("<catalogued name>", Effect::changes_nothing),
//   };
inline constexpr std::array<CommandEntry, 0> kEntries{};

}  // namespace quorv::ipc::k8s_cmd
