#include "ssh/prompt/auth_prompt.hpp"

#include <optional>
#include <utility>

#include "runtime/deadline.hpp"

namespace quorv::ssh::prompt {

prompts::AuthQuestion auth_prompt_question(const AuthPromptRequest& request) {
    prompts::AuthQuestion question;
    question.host = request.host;
    question.port = request.port;
    question.kind = request.kind;
    question.title = request.title;
    question.instructions = request.instructions;
    question.fields = request.fields;
    return question;
}

boost::asio::awaitable<prompts::AuthAnswers> ask_auth_prompt(prompts::Prompter* prompter,
                                                             AuthPromptRequest request,
                                                             std::chrono::steady_clock::duration limit) {
    if (prompter == nullptr) co_return std::nullopt;
    // On time-out the question is withdrawn by the cancelled wait, which announces its end.
    std::optional<prompts::AuthAnswers> answer =
        co_await runtime::with_deadline(limit, prompter->ask_auth(auth_prompt_question(request)));
    if (!answer) co_return std::nullopt;
    co_return std::move(*answer);
}

}  // namespace quorv::ssh::prompt
