// Declarations of every command handler, grouped by area. Areas add their handlers here
// and point their command_table.cpp entries at them.
#pragma once

#include "dispatch/command.hpp"

namespace quorv::ipc {

// Placeholders for commands whose area is not built yet: they reject with
// "`<name>` is not available in this build yet."
dispatch::CommandResult not_available_inline(dispatch::FrontendCall& call);
// The caller has to co_await this to get the CommandResult, while the inline counterpart has it
// ready on return. An awaitable does not run until it is awaited and `call` is only a reference,
// so the FrontendCall must stay alive until the awaitable has finished. The same holds for the
// other awaitable handlers below.
boost::asio::awaitable<dispatch::CommandResult> not_available_task(dispatch::FrontendCall& call);

// Shell: close-to-tray, quitting, answers to questions put to the user, passphrases, folders.
dispatch::CommandResult get_close_to_tray(dispatch::FrontendCall& call);
// The handlers in this group return a plain CommandResult, so they cannot co_await: whatever one
// of them waits for holds up the calling thread.
dispatch::CommandResult set_close_to_tray(dispatch::FrontendCall& call);
// Turning one of these into a task means changing the return type here and in the definition
// together, because C++ does not allow two functions that differ only in return type. The command
// table entry has to follow, as the function's type changes with it.
dispatch::CommandResult quit_app(dispatch::FrontendCall& call);
dispatch::CommandResult play_notification_sound(dispatch::FrontendCall& call);
dispatch::CommandResult report_reveal(dispatch::FrontendCall& call);
dispatch::CommandResult session_log_default_dir(dispatch::FrontendCall& call);
dispatch::CommandResult pwmanager_forget_passphrase(dispatch::FrontendCall& call);
dispatch::CommandResult ssh_hostkey_response(dispatch::FrontendCall& call);
dispatch::CommandResult ssh_auth_prompt_response(dispatch::FrontendCall& call);
dispatch::CommandResult mcp_confirm_response(dispatch::FrontendCall& call);
dispatch::CommandResult pwmanager_passphrase_response(dispatch::FrontendCall& call);
// Problem report, editor window, update check.
boost::asio::awaitable<dispatch::CommandResult> report_prepare(dispatch::FrontendCall& call);
// Looks up the `file` argument before anything else, so a failed lookup ends the call with no
// window touched. When the editor window exists, it is shown and the JSON goes out as
// "editor-open-file"; otherwise the JSON is stored in the state's pending_editor_file before the
// window is opened, so that the new page finds it there. The value is passed on as it came,
// without a check of its shape. The functions of the same name in editor_cmd are separate ones
// with typed arguments, so qualify the name where both are visible.
boost::asio::awaitable<dispatch::CommandResult> editor_open_file(dispatch::FrontendCall& call);
// Swaps the pending file with an empty optional under the lock, so the first call gets the file
// and the next one gets the JSON text null until editor_open_file stores another. There is room
// for one file: a second one stored before the page asks replaces the first.
boost::asio::awaitable<dispatch::CommandResult> editor_get_pending_file(dispatch::FrontendCall& call);
// Replies null as well when there is no editor window, so hiding twice is not an error; a failed
// hide is returned as one. While the host still reports the window as existing, the next
// editor_open_file shows it again instead of opening a new one.
boost::asio::awaitable<dispatch::CommandResult> editor_hide_window(dispatch::FrontendCall& call);
// Acts on the window named by `call.window`, which need not be the editor. The focus change is
// handed to the window event loop with the label captured by value, while the host is captured as
// a pointer and must outlive that work. A failure to hand it over is returned; the result of the
// focus call itself is dropped.
boost::asio::awaitable<dispatch::CommandResult> webview_refocus(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> app_update_check(dispatch::FrontendCall& call);
// Saved sessions and folders.
boost::asio::awaitable<dispatch::CommandResult> session_list(dispatch::FrontendCall& call);
// The signature shows neither arguments nor the shape of the reply. A handler of this form takes
// both its arguments and the shared state from `call`, as the editor handlers do with
// dispatch::find_argument and dispatch::app_state, so a renamed argument is not caught by the
// compiler.
boost::asio::awaitable<dispatch::CommandResult> session_get(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_create(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_update(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_delete(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_move_to_folder(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_list_folders(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_create_folder(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_update_folder_parent(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> session_delete_folder(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> wsl_list_distros(dispatch::FrontendCall& call);
// Vault: identity, unlock and lock, device unlock methods, vaults, items, settings.
boost::asio::awaitable<dispatch::CommandResult> vault_unlock(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_auto_unlock(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_resume(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_lock(dispatch::FrontendCall& call);
// A yes-or-no question still comes back as an awaited CommandResult, not as a bool: C++ callers
// must look inside the result, and must not take a successful call for a "yes".
boost::asio::awaitable<dispatch::CommandResult> vault_is_locked(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_is_held(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_has_identity(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_get_public_key(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_get_user_uuid(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_init_identity(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_export_identity(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_import_identity(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_reset(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_unlock_methods(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_unlock_method_remove(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_biometric_enable(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_biometric_unlock(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_security_key_add(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_security_key_unlock(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_create(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_open(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_close(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_delete(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_unlock_vault(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_lock_vault(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_sync(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_list(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_duplicates(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_secret_create(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_secret_read(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_secret_update(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_secret_delete(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_secret_list(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_get_settings(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_save_settings(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_get_personal_sync(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_set_personal_sync(dispatch::FrontendCall& call);
// Vault members, item offers, the cloud database service's account.
boost::asio::awaitable<dispatch::CommandResult> vault_invite_member(dispatch::FrontendCall& call);
// A declaration alone compiles and links. Once the command table takes a handler's address, a
// definition with exactly this signature in quorv::ipc is needed, or the link fails.
boost::asio::awaitable<dispatch::CommandResult> vault_accept_invite(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_remove_member(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_list_members(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_share_item(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_list_shared_items(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_revoke_shared_item(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_accept_shared_item(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_list_received_shares(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_get_turso_config(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> vault_set_turso_config(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> turso_create_database(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> turso_create_database_token(dispatch::FrontendCall& call);
// Credentials: the master password, the lock state, remembered session passwords.
boost::asio::awaitable<dispatch::CommandResult> credential_set_master_password(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_verify_master_password(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_has_master_password(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_lock(dispatch::FrontendCall& call);
// A separate command from vault_is_locked, with its own handler; the answer of one should not be
// used for the other.
boost::asio::awaitable<dispatch::CommandResult> credential_is_locked(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_save_password(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_get_password(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_has_password(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> credential_delete_password(dispatch::FrontendCall& call);

}  // namespace quorv::ipc
