// The editor window area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/editor/commands.hpp"

namespace quorv::ipc::editor_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&editor_open_file>("editor_open_file", Effect::changes),
    task<&editor_get_pending_file>("editor_get_pending_file", Effect::changes),  // takes the file
    task<&editor_hide_window>("editor_hide_window", Effect::changes),
    task<&webview_refocus>("webview_refocus", Effect::changes),
};

}  // namespace quorv::ipc::editor_cmd
