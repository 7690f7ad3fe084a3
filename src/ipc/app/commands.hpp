// The shell's own inline commands: the close-to-tray preference, quitting, the answers to
// questions put to the user, forgetting passphrases, and a folder the front end shows.
#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "dispatch/secret_text.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::app_cmd {

struct EnabledArgs {
    bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(EnabledArgs, (), (enabled))

struct PageClipboardArgs {
    std::string text;
};
BOOST_DESCRIBE_STRUCT(PageClipboardArgs, (), (text))

struct VolumeArgs {
    double volume = 0;
};
BOOST_DESCRIBE_STRUCT(VolumeArgs, (), (volume))

struct HostKeyAnswerArgs {
    std::string promptId;
    bool accept = false;
};
BOOST_DESCRIBE_STRUCT(HostKeyAnswerArgs, (), (promptId, accept))

struct AuthAnswerArgs {
    std::string promptId;
    std::optional<std::vector<std::string>> answers;
};
BOOST_DESCRIBE_STRUCT(AuthAnswerArgs, (), (promptId, answers))

struct ConfirmAnswerArgs {
    std::string prompt_id;
    bool approved = false;
};
BOOST_DESCRIBE_STRUCT(ConfirmAnswerArgs, (), (prompt_id, approved))

struct PassphraseAnswerArgs {
    std::string promptId;
    std::optional<dispatch::SecretText> passphrase;
};
BOOST_DESCRIBE_STRUCT(PassphraseAnswerArgs, (), (promptId, passphrase))

Result<bool> get_close_to_tray(state::AppState& state);
// The text of the browser's clipboard, read by a browser page when the user turns to a remote
// desktop, for the remote sessions to take. Refused in the window, which has the desktop's own.
Status page_clipboard_offer(state::AppState& state, PageClipboardArgs& args);
// Switching it on is refused when the desktop shows no system tray: a hidden window would have
// nothing to bring it back.
Status set_close_to_tray(dispatch::FrontendCall& call, state::AppState& state, EnabledArgs& args);
Status quit_app(dispatch::FrontendCall& call);
Status play_notification_sound(VolumeArgs& args);
Result<std::string> session_log_default_dir(dispatch::FrontendCall& call);
Status pwmanager_forget_passphrase(dispatch::FrontendCall& call);
Status ssh_hostkey_response(HostKeyAnswerArgs& args);
Status ssh_auth_prompt_response(AuthAnswerArgs& args);
Status mcp_confirm_response(ConfirmAnswerArgs& args);
Status pwmanager_passphrase_response(PassphraseAnswerArgs& args);

}  // namespace quorv::ipc::app_cmd
