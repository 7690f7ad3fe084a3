// The shell's own inline commands.
#pragma once

#include "ipc/app/commands.hpp"
#include "ipc/app/ui_settings.hpp"
#include "ipc/command_entry.hpp"

namespace quorv::ipc::app_cmd {

// The string is the name in the table and is independent of the function's name, so renaming a
// function does not rename its command. What each body is given follows from its parameter types,
// so the entries do not repeat it. The effect, however, is stated by hand and has to be kept in
// step with the body: play_notification_sound changes nothing because it merely answers ok.
inline constexpr CommandEntry kEntries[] = {
    inline_command<&get_close_to_tray>("get_close_to_tray", Effect::changes_nothing),
    inline_command<&set_close_to_tray>("set_close_to_tray", Effect::changes),
    inline_command<&quit_app>("quit_app", Effect::changes),
    inline_command<&page_clipboard_offer>("page_clipboard_offer", Effect::changes),
    inline_command<&ui_settings_get>("ui_settings_get", Effect::changes_nothing),
    inline_command<&ui_settings_set>("ui_settings_set", Effect::changes),
    inline_command<&play_notification_sound>("play_notification_sound", Effect::changes_nothing),
    inline_command<&session_log_default_dir>("session_log_default_dir", Effect::changes_nothing),
    inline_command<&pwmanager_forget_passphrase>("pwmanager_forget_passphrase", Effect::changes),
    inline_command<&ssh_hostkey_response>("ssh_hostkey_response", Effect::changes),
    inline_command<&ssh_auth_prompt_response>("ssh_auth_prompt_response", Effect::changes),
    inline_command<&mcp_confirm_response>("mcp_confirm_response", Effect::changes),
    inline_command<&pwmanager_passphrase_response>("pwmanager_passphrase_response", Effect::changes),
};

}  // namespace quorv::ipc::app_cmd
