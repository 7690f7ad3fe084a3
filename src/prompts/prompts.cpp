#include "prompts/prompts.hpp"

#include <utility>

#include "logging/log.hpp"

namespace quorv::prompts {

namespace {
constexpr std::string_view kPromptTarget = "quorv_lib::pwmanager::prompt";
}

Prompts& process_prompts() {
    // The one set of tables the whole process shares: questions are asked deep inside
    // connection code and answered by front-end commands, both without a common owner.
    static Prompts prompts;
    return prompts;
}

void answer_host_key_prompt(Prompts& prompts, std::string_view prompt_id, bool accept) {
    prompts.host_keys.answer(prompt_id, accept);
}

void answer_auth_prompt(Prompts& prompts, std::string_view prompt_id, AuthAnswers answers) {
    prompts.auth.answer(prompt_id, std::move(answers));
}

void answer_mcp_confirmation(Prompts& prompts, std::string_view prompt_id, bool approved) {
    prompts.mcp_confirmations.answer(prompt_id, approved);
}

Status answer_passphrase_prompt(Prompts& prompts, std::string_view prompt_id, std::string* typed) {
    SharedPassphrase sealed;
    if (typed) {
        // Wipes the typed text whatever the outcome.
        auto entered = protect_entered_passphrase(*typed);
        if (!entered) return std::move(entered).error();
        sealed = std::make_shared<const EnteredPassphrase>(std::move(*entered));
    }
    // When no question takes it, the sealed copy goes away here.
    if (!prompts.passphrases.answer(prompt_id, std::move(sealed)))
        return make_error(std::string(kPassphraseQuestionClosed));
    return ok_status();
}

void clear_passphrase_cache(Prompts& prompts) {
    prompts.passphrase_memory.forget_all();
}

std::size_t cancel_passphrase_prompts(Prompts& prompts) {
    std::size_t cancelled = prompts.passphrases.cancel_all();
    if (cancelled > 0)
        QLOG_INFO(kPromptTarget, "pwmanager: {} open passphrase question(s) cancelled", cancelled);
    return cancelled;
}

void forget_passphrases(Prompts& prompts) {
    clear_passphrase_cache(prompts);
    cancel_passphrase_prompts(prompts);
    QLOG_INFO(kPromptTarget, "pwmanager: kept passphrase forgotten on request");
}

}  // namespace quorv::prompts
