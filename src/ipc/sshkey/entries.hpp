// The SSH key store's commands and the key-file inspection.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/sshkey/commands.hpp"

namespace quorv::ipc::sshkey_cmd {

// inspect_key_file is registered with inline_command because it returns its Result directly; the
// others are coroutines and go through task. Swapping the kinds would not match the functions'
// signatures.
inline constexpr CommandEntry kEntries[] = {
    task<&ssh_key_list>("ssh_key_list", Effect::changes_nothing),
    task<&ssh_key_public>("ssh_key_public", Effect::changes_nothing),
    task<&ssh_key_delete>("ssh_key_delete", Effect::changes),
    task<&ssh_key_import>("ssh_key_import", Effect::changes),
    task<&ssh_key_update>("ssh_key_update", Effect::changes),
    inline_command<&inspect_key_file>("inspect_key_file", Effect::changes_nothing),
};

}  // namespace quorv::ipc::sshkey_cmd
