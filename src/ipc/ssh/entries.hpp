// The SSH terminal's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/ssh/commands.hpp"

namespace quorv::ipc::ssh_cmd {

// The "connectionId" given for ssh_send and ssh_resize is spelled as the field in SendArgs and
// ResizeArgs; renaming that field means changing it here too. The listing, which just copies
// records, takes the quick lane.
inline constexpr CommandEntry kEntries[] = {
    task<&ssh_connect>("ssh_connect", Effect::changes),
    task<&ssh_send>("ssh_send", Effect::changes, {"ssh", "connectionId"}),
    task<&ssh_resize>("ssh_resize", Effect::changes, {"ssh", "connectionId"}),
    task<&ssh_ready>("ssh_ready", Effect::changes),
    task<&ssh_disconnect>("ssh_disconnect", Effect::changes),
    task<&ssh_list_connections>("ssh_list_connections", Effect::changes_nothing, Lane::quick),
    task<&ssh_detect_os>("ssh_detect_os", Effect::changes_nothing),
};

}  // namespace quorv::ipc::ssh_cmd
