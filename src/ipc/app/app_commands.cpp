// The shell's own inline commands: the close-to-tray preference, quitting, the answers to
// questions put to the user, forgetting passphrases, and the session log folder.
#include "core/paths.hpp"
#include "desktop/call_app_handle.hpp"
#include "ipc/app/commands.hpp"
#include "platform/known_folders.hpp"
#include "platform/local_clipboard.hpp"
#include "prompts/prompts.hpp"

namespace quorv::ipc::app_cmd {

Result<bool> get_close_to_tray(state::AppState& state) {
    return state.close_to_tray.load();
}

// Only switching on depends on the tray; switching off goes straight to the store. A refusal also
// sets the preference to false, so a true from an earlier call does not outlive it.
Status set_close_to_tray(dispatch::FrontendCall& call, state::AppState& state, EnabledArgs& args) {
    if (args.enabled) {
        auto app = desktop::app_handle(call);
        // A missing app handle counts as having no tray, and it has to be tested first because the
        // second half dereferences it.
        if (!app || !(*app)->windows().tray_host_present()) {
            state.close_to_tray.store(false);
            return make_error(
                "This desktop shows no system tray, so Quorv cannot keep running there when its window "
                "closes.");
        }
    }
    state.close_to_tray.store(args.enabled);
    return ok_status();
}

Status page_clipboard_offer(state::AppState& state, PageClipboardArgs& args) {
    // This copy of the pointer keeps the clipboard alive until the call is done.
    const std::shared_ptr<platform::LocalClipboard> clipboard = state.local_clipboard;
    if (!clipboard) return make_error(Errc::unavailable, "There is no clipboard for the remote sessions.");
    return clipboard->take_text_from_page(std::move(args.text));
}

// Cached passphrases and waiting passphrase prompts are cleared before the quit is asked for.
// Without an app handle nothing quits, but the clearing has been done and the answer is still ok.
Status quit_app(dispatch::FrontendCall& call) {
    auto& prompts = prompts::process_prompts();
    prompts::clear_passphrase_cache(prompts);
    prompts::cancel_passphrase_prompts(prompts);
    if (auto app = desktop::app_handle(call)) (*app)->quit(0);
    return ok_status();
}

// Acknowledged; nothing is played.
Status play_notification_sound(VolumeArgs&) {
    return ok_status();
}

Result<std::string> session_log_default_dir(dispatch::FrontendCall&) {
    return platform::session_log_folder(app_data_dir()).string();
}

Status pwmanager_forget_passphrase(dispatch::FrontendCall&) {
    prompts::forget_passphrases(prompts::process_prompts());
    return ok_status();
}

Status ssh_hostkey_response(HostKeyAnswerArgs& args) {
    prompts::answer_host_key_prompt(prompts::process_prompts(), args.promptId, args.accept);
    return ok_status();
}

// A call without answers passes on an empty optional, which stays distinct from an empty list of
// answers.
Status ssh_auth_prompt_response(AuthAnswerArgs& args) {
    prompts::answer_auth_prompt(prompts::process_prompts(), args.promptId, std::move(args.answers));
    return ok_status();
}

Status mcp_confirm_response(ConfirmAnswerArgs& args) {
    prompts::answer_mcp_confirmation(prompts::process_prompts(), args.prompt_id, args.approved);
    return ok_status();
}

// The passphrase is sealed at once and the argument's text wiped in place.
Status pwmanager_passphrase_response(PassphraseAnswerArgs& args) {
    // Points into the argument itself, not at a copy, so the wipe reaches the text that arrived.
    // Null means that no passphrase was sent, while an empty one gives a pointer to an empty
    // string.
    std::string* typed = args.passphrase ? &args.passphrase->text() : nullptr;
    return prompts::answer_passphrase_prompt(prompts::process_prompts(), args.promptId, typed);
}

}  // namespace quorv::ipc::app_cmd
