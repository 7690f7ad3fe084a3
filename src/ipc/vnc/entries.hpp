// The VNC commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/vnc/commands.hpp"

namespace quorv::ipc::vnc_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&vnc_connect>("vnc_connect", Effect::changes),
    task<&vnc_disconnect>("vnc_disconnect", Effect::changes),
    task<&vnc_disconnect_all>("vnc_disconnect_all", Effect::changes),
    task<&vnc_ack>("vnc_ack", Effect::changes),
    task<&vnc_mouse>("vnc_mouse", Effect::changes, {"vnc", "id"}),
    task<&vnc_key>("vnc_key", Effect::changes, {"vnc", "id"}),
    task<&vnc_resize>("vnc_resize", Effect::changes),
    task<&vnc_clipboard_sync>("vnc_clipboard_sync", Effect::changes),
};

}  // namespace quorv::ipc::vnc_cmd
