// The backup commands' table entries.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/vault/backup_commands.hpp"

namespace quorv::ipc::vault_cmd {

// Binds the backup command names to their bodies; export counts as a change since it writes a
// file, while preview only reads one.
inline constexpr CommandEntry kBackupEntries[] = {
    task<&vault_export_backup>("vault_export_backup", Effect::changes),
    task<&vault_preview_backup>("vault_preview_backup", Effect::changes_nothing),
    task<&vault_import_backup>("vault_import_backup", Effect::changes),
};

}  // namespace quorv::ipc::vault_cmd
