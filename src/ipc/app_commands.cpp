// The shell's own inline commands: the close-to-tray preference, quitting, the answers to
// questions put to the user, forgetting passphrases, and two small folder commands.
#include <algorithm>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "desktop/app_handle.hpp"
#include "desktop/known_folders.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/handlers.hpp"
#include "prompts/prompts.hpp"
#include "report/report.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc {

using dispatch::CommandResult;
using dispatch::FrontendCall;

// Without an application state the look-up's error is the answer, and nothing is read.
CommandResult get_close_to_tray(FrontendCall& call) {
    QUORV_TRY(auto state, dispatch::app_state(call));
    return dispatch::reply(state->close_to_tray.load());
}

// Both look-ups come before the store, so a call whose "enabled" cannot be read leaves the
// preference as it was.
CommandResult set_close_to_tray(FrontendCall& call) {
    QUORV_TRY(auto state, dispatch::app_state(call));
    QUORV_TRY(bool enabled, dispatch::arg<bool>(call, "enabled"));
    state->close_to_tray.store(enabled);
    return dispatch::reply_null();
}

// The passphrase cache and the waiting prompts are dealt with before the quit, and also when the
// call has no app handle to quit.
CommandResult quit_app(FrontendCall& call) {
    auto& prompts = prompts::process_prompts();
    prompts::clear_passphrase_cache(prompts);
    prompts::cancel_passphrase_prompts(prompts);
    if (auto app = desktop::app_handle(call)) (*app)->quit(0);
    return dispatch::reply_null();
}

// The volume is still read, so a call without a usable one is answered with the argument's error
// instead of null.
CommandResult play_notification_sound(FrontendCall& call) {
    QUORV_TRY(double volume, dispatch::arg<double>(call, "volume"));
    (void)static_cast<float>(volume);  // acknowledged; nothing is played
    return dispatch::reply_null();
}

CommandResult report_reveal(FrontendCall&) {
    // A failure to show the report is passed back to the page; null is answered only when it
    // succeeded.
    QUORV_CHECK(report::reveal_problem_report(app_data_dir()));
    return dispatch::reply_null();
}

CommandResult session_log_default_dir(FrontendCall&) {
    return dispatch::reply(desktop::session_log_folder(app_data_dir()).string());
}

CommandResult pwmanager_forget_passphrase(FrontendCall&) {
    prompts::forget_passphrases(prompts::process_prompts());
    return dispatch::reply_null();
}

// Both arguments are read before the prompt is touched, so a malformed call gives no answer to it.
// The prompt's id is read as "promptId" here, while mcp_confirm_response reads "prompt_id"; each
// key has to match what the page sends.
CommandResult ssh_hostkey_response(FrontendCall& call) {
    QUORV_TRY(auto prompt_id, dispatch::arg<std::string>(call, "promptId"));
    QUORV_TRY(bool accept, dispatch::arg<bool>(call, "accept"));
    prompts::answer_host_key_prompt(prompts::process_prompts(), prompt_id, accept);
    return dispatch::reply_null();
}

CommandResult ssh_auth_prompt_response(FrontendCall& call) {
    QUORV_TRY(auto prompt_id, dispatch::arg<std::string>(call, "promptId"));
    // The answers are optional: leaving them out is no error, and the prompt is then handed an
    // empty optional.
    QUORV_TRY(auto answers, dispatch::opt_arg<std::vector<std::string>>(call, "answers"));
    prompts::answer_auth_prompt(prompts::process_prompts(), prompt_id, std::move(answers));
    return dispatch::reply_null();
}

CommandResult mcp_confirm_response(FrontendCall& call) {
    QUORV_TRY(auto prompt_id, dispatch::arg<std::string>(call, "prompt_id"));
    QUORV_TRY(bool approved, dispatch::arg<bool>(call, "approved"));
    prompts::answer_mcp_confirmation(prompts::process_prompts(), prompt_id, approved);
    return dispatch::reply_null();
}

CommandResult pwmanager_passphrase_response(FrontendCall& call) {
    QUORV_TRY(auto prompt_id, dispatch::arg<std::string>(call, "promptId"));
    QUORV_TRY(auto text, dispatch::opt_arg<std::string>(call, "passphrase"));
    // Passed on as constructed here when the call has no passphrase. An empty text that was sent
    // still goes through the copy below, so the two cases take different paths.
    prompts::PassphraseAnswer passphrase;
    if (text) {
        passphrase = crypto::SecretBytes::copy_of(*text);
        std::fill(text->begin(), text->end(), '\0');
    }
    // Unlike the host key, login and confirmation answers above, this one can fail, and its error
    // goes back to the page instead of null.
    QUORV_CHECK(
        prompts::answer_passphrase_prompt(prompts::process_prompts(), prompt_id, std::move(passphrase)));
    return dispatch::reply_null();
}

}  // namespace quorv::ipc
