// Declarations of every command handler, grouped by area. Areas add their handlers here
// and point their command_table.cpp entries at them.
#pragma once

#include "dispatch/command.hpp"

namespace quorv::ipc {

// Placeholders for commands whose area is not built yet: they reject with
// "`<name>` is not available in this build yet."
dispatch::CommandResult not_available_inline(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> not_available_task(dispatch::FrontendCall& call);

// Shell: close-to-tray, quitting, answers to questions put to the user, passphrases, folders.
dispatch::CommandResult get_close_to_tray(dispatch::FrontendCall& call);
dispatch::CommandResult set_close_to_tray(dispatch::FrontendCall& call);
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
boost::asio::awaitable<dispatch::CommandResult> editor_open_file(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> editor_get_pending_file(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> editor_hide_window(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> webview_refocus(dispatch::FrontendCall& call);
boost::asio::awaitable<dispatch::CommandResult> app_update_check(dispatch::FrontendCall& call);
// Saved sessions and folders.
boost::asio::awaitable<dispatch::CommandResult> session_list(dispatch::FrontendCall& call);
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

}  // namespace quorv::ipc
