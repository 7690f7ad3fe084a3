/*
 * Puts a host-key question to the user and reduces whatever happens to a yes or no. The prompt's
 * fields are copied into the prompter's question, which is then awaited under a deadline. Anything
 * but an explicit yes in time counts as no.
 */
#include "ssh/hostkeys/question.hpp"

#include <optional>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "ssh/hostkeys/events.hpp"

namespace quorv::ssh::hostkeys {

prompts::HostKeyQuestion host_key_question(const HostKeyPrompt& prompt) {
    prompts::HostKeyQuestion question;
    question.host = prompt.host;
    question.port = prompt.port;
    question.fingerprint = prompt.fingerprint;
    question.key_type = prompt.key_type;
    question.changed = prompt.changed;
    question.old_fingerprint = prompt.old_fingerprint;
    question.randomart = prompt.randomart;
    question.dns_match = prompt.dns_match;
    question.note = prompt.note;
    return question;
}

boost::asio::awaitable<bool> prompt_host_key(prompts::Prompter* prompter, HostKeyPrompt prompt,
                                             std::chrono::steady_clock::duration limit) {
    if (prompter == nullptr) {
        QLOG_WARN(kClientLogTarget, "No UI handle to verify host key for {}:{}; rejecting", prompt.host,
                  prompt.port);
        co_return false;
    }
    // On time-out the question is withdrawn by the cancelled wait, which announces its end.
    std::optional<std::optional<bool>> answer =
        co_await runtime::with_deadline(limit, prompter->ask_host_key(host_key_question(prompt)));
    // The outer optional is empty when the deadline passed, the inner one when the question ended
    // without an answer. Both give false, as does an answered false.
    co_return answer.has_value() && answer->value_or(false);
}

}  // namespace quorv::ssh::hostkeys
