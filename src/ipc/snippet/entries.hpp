// The snippet area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/snippet/commands.hpp"

namespace quorv::ipc::snippet_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&snippet_list>("snippet_list", Effect::changes_nothing, Lane::quick),
    task<&snippet_create>("snippet_create", Effect::changes),
    task<&snippet_update>("snippet_update", Effect::changes),
    task<&snippet_delete>("snippet_delete", Effect::changes),
    inline_command<&snippet_scan>("snippet_scan", Effect::changes_nothing),
};

}  // namespace quorv::ipc::snippet_cmd
