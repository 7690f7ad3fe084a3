// The vault area's commands: name, mode, body (its argument record is the body's parameter) and
// whether the command changes anything.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/vault/commands.hpp"
#include "ipc/vault/turso_commands.hpp"

namespace quorv::ipc::vault_cmd {

// Builds the compile-time table that ties each vault command's name to its body, its effect and,
// for a few, a lane. The body is a template argument of task, so its parameters and answer type
// are known to the compiler and a row need not repeat them. Most bodies are declared in
// commands.hpp; the two turso_create_ ones at the end are not, and need turso_commands.hpp. The
// backup commands keep a table of their own, kBackupEntries.
constexpr Effect kReads = Effect::changes_nothing;
// The mark is wider than stored data: vault_lock and vault_close carry it too. Nor does kReads
// promise that state stays as it was, as vault_unlock shows.
constexpr Effect kWrites = Effect::changes;

// The compiler checks the body's address but not the quoted name beside it, so a misspelt name
// still builds and the command is then listed under the wrong one. A row that leaves out the third
// argument gets the default lane of task; vault_is_locked, vault_is_held and vault_list ask for
// Lane::quick. The array takes its size from its rows, so a new command needs no count changed.
inline constexpr CommandEntry kEntries[] = {
    task<&vault_unlock>("vault_unlock", kReads),  // an unlock attempt: nothing to keep once the page is gone
    task<&vault_auto_unlock>("vault_auto_unlock", kReads),
    task<&vault_resume>("vault_resume", kReads),
    task<&vault_lock>("vault_lock", kWrites),
    task<&vault_is_locked>("vault_is_locked", kReads, Lane::quick),
    task<&vault_is_held>("vault_is_held", kReads, Lane::quick),
    task<&vault_has_identity>("vault_has_identity", kReads),
    task<&vault_get_public_key>("vault_get_public_key", kReads),
    task<&vault_get_user_uuid>("vault_get_user_uuid", kReads),
    task<&vault_init_identity>("vault_init_identity", kWrites),
    task<&vault_export_identity>("vault_export_identity", kReads),
    task<&vault_import_identity>("vault_import_identity", kWrites),
    task<&vault_reset>("vault_reset", kWrites),
    task<&vault_unlock_methods>("vault_unlock_methods", kReads),
    task<&vault_unlock_method_remove>("vault_unlock_method_remove", kWrites),
    task<&vault_biometric_enable>("vault_biometric_enable", kWrites),
    task<&vault_biometric_unlock>("vault_biometric_unlock", kReads),
    task<&vault_security_key_add>("vault_security_key_add", kWrites),
    task<&vault_security_key_unlock>("vault_security_key_unlock", kReads),
    task<&vault_create>("vault_create", kWrites),
    task<&vault_open>("vault_open", kWrites),
    task<&vault_close>("vault_close", kWrites),
    task<&vault_delete>("vault_delete", kWrites),
    task<&vault_unlock_vault>("vault_unlock_vault", kWrites),
    task<&vault_lock_vault>("vault_lock_vault", kWrites),
    task<&vault_sync>("vault_sync", kReads),
    task<&vault_list>("vault_list", kReads, Lane::quick),
    task<&vault_duplicates>("vault_duplicates", kReads),
    task<&vault_secret_create>("vault_secret_create", kWrites),
    task<&vault_secret_read>("vault_secret_read", kReads),
    task<&vault_secret_update>("vault_secret_update", kWrites),
    task<&vault_secret_delete>("vault_secret_delete", kWrites),
    task<&vault_secret_list>("vault_secret_list", kReads),
    task<&vault_get_settings>("vault_get_settings", kReads),
    task<&vault_save_settings>("vault_save_settings", kWrites),
    task<&vault_get_personal_sync>("vault_get_personal_sync", kReads),
    task<&vault_set_personal_sync>("vault_set_personal_sync", kWrites),
    task<&vault_invite_member>("vault_invite_member", kWrites),
    task<&vault_accept_invite>("vault_accept_invite", kWrites),
    task<&vault_remove_member>("vault_remove_member", kWrites),
    task<&vault_list_members>("vault_list_members", kReads),
    task<&vault_share_item>("vault_share_item", kWrites),
    task<&vault_list_shared_items>("vault_list_shared_items", kReads),
    task<&vault_revoke_shared_item>("vault_revoke_shared_item", kWrites),
    task<&vault_accept_shared_item>("vault_accept_shared_item", kWrites),
    task<&vault_list_received_shares>("vault_list_received_shares", kReads),
    task<&vault_get_turso_config>("vault_get_turso_config", kReads),
    task<&vault_set_turso_config>("vault_set_turso_config", kWrites),
    task<&turso_create_database>("turso_create_database", kWrites),
    task<&turso_create_database_token>("turso_create_database_token", kWrites),
};

}  // namespace quorv::ipc::vault_cmd
