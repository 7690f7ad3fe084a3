#include <exception>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/pkcs11/pin_entry.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::ssh::pkcs11 {

boost::asio::awaitable<PinEntry> obtain_pin(ProviderPtr provider, std::size_t token_index, PinPrompt prompt) {
    const TokenState& token = provider->token(token_index);
    PinEntry entry;
    if (!provider->interactive()) {
        entry.error =
            token.protected_authentication_path ? "need pin entry on reader keypad" : "need pin entry";
        co_return entry;
    }
    if (token.protected_authentication_path) {
        QLOG_INFO(kLogTarget, "PKCS#11: deferring PIN entry to reader keypad.");
        entry.keypad = true;
        co_return entry;
    }
    prompt::AuthPromptRequest request;
    request.host = prompt.host;
    request.port = prompt.port;
    request.kind = prompt::AuthPromptKind::passphrase;
    request.title = "Enter PIN for '" + token.label + "':";
    request.fields.push_back({request.title, false});
    auto answers = co_await prompt::ask_auth_prompt(prompt.prompter, std::move(request));
    if (!answers || answers->empty()) {
        entry.error = "no pin specified";
    } else {
        entry.pin = std::move(answers->front());
    }
    if (answers) {
        for (auto& answer : *answers) wipe(answer);
    }
    co_return entry;
}

boost::asio::awaitable<Status> ensure_token_login(ProviderPtr provider, std::size_t token_index,
                                                  unsigned long user_type, PinPrompt prompt) {
    PinEntry entry = co_await obtain_pin(provider, token_index, std::move(prompt));
    const WipeOnExit wipe_pin(entry.pin);
    if (!entry.ok()) co_return make_error(Errc::cancelled, entry.error);

    Status status = ok_status();
    std::string failure;
    try {
        auto job = [&provider, token_index, user_type, &entry] {
            std::optional<std::string_view> pin;
            if (!entry.keypad) pin = entry.pin;
            return login(*provider, token_index, pin, user_type);
        };
        status = co_await runtime::run_blocking(std::move(job));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) co_return make_error("PKCS#11 call failed: " + failure);
    if (status.ok()) provider->token(token_index).logged_in.store(true);
    co_return status;
}

}  // namespace quorv::ssh::pkcs11
