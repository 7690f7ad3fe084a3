// The credential area's commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/credentials/commands.hpp"

namespace quorv::ipc::credential_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&credential_set_master_password>("credential_set_master_password", Effect::changes),
    // A verification is an unlock attempt: nothing to keep once the page is gone.
    task<&credential_verify_master_password>("credential_verify_master_password", Effect::changes_nothing),
    task<&credential_has_master_password>("credential_has_master_password", Effect::changes_nothing),
    task<&credential_lock>("credential_lock", Effect::changes),
    task<&credential_is_locked>("credential_is_locked", Effect::changes_nothing, Lane::quick),
    task<&credential_save_password>("credential_save_password", Effect::changes),
    task<&credential_get_password>("credential_get_password", Effect::changes_nothing),
    task<&credential_has_password>("credential_has_password", Effect::changes_nothing),
    task<&credential_delete_password>("credential_delete_password", Effect::changes),
};

}  // namespace quorv::ipc::credential_cmd
