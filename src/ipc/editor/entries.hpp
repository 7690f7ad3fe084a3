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
    // Waits on the editor page (and the user there): the page may cancel it.
    task<&editor_quit_check>("editor_quit_check", Effect::changes_nothing, Cancel::by_page),
    inline_command<&editor_quit_reply>("editor_quit_reply", Effect::changes),
};

}  // namespace quorv::ipc::editor_cmd
