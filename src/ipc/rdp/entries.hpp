// The remote-desktop commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/rdp/commands.hpp"
#include "ipc/rdp/window_fullscreen.hpp"

namespace quorv::ipc::rdp_cmd {

// Binds each command name to its handler. The mouse, key, Unicode and touch entries also carry the
// pair "rdp" and "id", the latter matching the field that names the session in their arguments.
// Renaming that field means checking these entries too.
inline constexpr CommandEntry kEntries[] = {
    task<&rdp_connect>("rdp_connect", Effect::changes),
    task<&rdp_mouse>("rdp_mouse", Effect::changes, {"rdp", "id"}),
    task<&rdp_key>("rdp_key", Effect::changes, {"rdp", "id"}),
    task<&rdp_unicode>("rdp_unicode", Effect::changes, {"rdp", "id"}),
    task<&rdp_touch>("rdp_touch", Effect::changes, {"rdp", "id"}),
    task<&rdp_ack>("rdp_ack", Effect::changes),
    task<&rdp_resize>("rdp_resize", Effect::changes),
    task<&rdp_clipboard_sync>("rdp_clipboard_sync", Effect::changes),
    task<&rdp_disconnect>("rdp_disconnect", Effect::changes),
    task<&rdp_disconnect_all>("rdp_disconnect_all", Effect::changes),
    task<&rdp_window_fullscreen>("rdp_window_fullscreen", Effect::changes),
};

}  // namespace quorv::ipc::rdp_cmd
