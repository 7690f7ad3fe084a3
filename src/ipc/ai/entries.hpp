// The AI commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include "ipc/ai/commands.hpp"
#include "ipc/command_entry.hpp"

namespace quorv::ipc::ai_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&ai_chat>("ai_chat", Effect::changes_nothing),
    task<&ai_fetch_models>("ai_fetch_models", Effect::changes_nothing),
};

}  // namespace quorv::ipc::ai_cmd
