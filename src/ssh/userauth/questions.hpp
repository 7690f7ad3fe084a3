// Questions of the login to the user, through the connection's prompter ("ssh-auth-prompt").
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "prompts/prompts.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::ssh::userauth {

struct QuestionPlace {
    prompts::Prompter* prompter = nullptr;
    std::string host;
    std::uint16_t port = 22;
};

// The answers in field order; none when nobody can be asked, or the user cancelled or did not
// answer in time.
boost::asio::awaitable<prompts::AuthAnswers> ask_user(QuestionPlace place, prompt::AuthPromptKind kind,
                                                      std::string title, std::string instructions,
                                                      std::vector<prompt::AuthPromptField> fields);

// One hidden line whose text is also the title, kind "passphrase" (the signers' questions).
boost::asio::awaitable<prompts::AuthAnswers> ask_secret(QuestionPlace place, std::string text);

}  // namespace quorv::ssh::userauth
