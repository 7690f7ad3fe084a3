// The saved-session and folder area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/sessions/commands.hpp"

namespace quorv::ipc::session_cmd {

// Binds the area's coroutines to their command names. The session list, the single session and the
// folder list are marked as changing nothing and put in the quick lane.
// `session_untrusted_secret_refs` and `wsl_list_distros` change nothing either but name no lane.
// The remaining nine are marked as changing, so a new command that writes to the vault belongs
// with them.
inline constexpr CommandEntry kEntries[] = {
    task<&session_list>("session_list", Effect::changes_nothing, Lane::quick),
    task<&session_get>("session_get", Effect::changes_nothing, Lane::quick),
    task<&session_create>("session_create", Effect::changes),
    task<&session_update>("session_update", Effect::changes),
    task<&session_delete>("session_delete", Effect::changes),
    task<&session_move_to_folder>("session_move_to_folder", Effect::changes),
    task<&session_list_folders>("session_list_folders", Effect::changes_nothing, Lane::quick),
    task<&session_create_folder>("session_create_folder", Effect::changes),
    task<&session_update_folder_parent>("session_update_folder_parent", Effect::changes),
    task<&session_delete_folder>("session_delete_folder", Effect::changes),
    task<&session_untrusted_secret_refs>("session_untrusted_secret_refs", Effect::changes_nothing),
    task<&session_approve_secret_refs>("session_approve_secret_refs", Effect::changes),
    task<&session_share>("session_share", Effect::changes),
    task<&wsl_list_distros>("wsl_list_distros", Effect::changes_nothing),
};

}  // namespace quorv::ipc::session_cmd
