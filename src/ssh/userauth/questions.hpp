// Questions of the login to the user, through the connection's prompter ("ssh-auth-prompt").
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompts/prompts.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::ssh::userauth {

struct QuestionPlace {
    prompts::Prompter* prompter = nullptr;
    std::string host;
    std::uint16_t port = 22;
    // The session the login runs on: while a question is open its transport is watched, and a
    // server that drops the login withdraws the question. Null: not watched.
    client::SessionCore* core = nullptr;
    bool* dropped = nullptr;  // set when that happened
};

// What the login ends with when the server closed the connection while a question was open.
inline constexpr std::string_view kLoginDroppedWhileAsking =
    "the server closed the connection while the login question was open (its LoginGraceTime may be "
    "shorter than the time the answer took)";

// The answers in field order; none when nobody can be asked, the user cancelled or did not answer
// in time, or the server closed the connection meanwhile (the question is then withdrawn, the
// session is shut and `*dropped` is set).
boost::asio::awaitable<prompts::AuthAnswers> ask_user(QuestionPlace place, prompt::AuthPromptKind kind,
                                                      std::string title, std::string instructions,
                                                      std::vector<prompt::AuthPromptField> fields);

// One hidden line whose text is also the title, kind "passphrase" (the signers' questions).
boost::asio::awaitable<prompts::AuthAnswers> ask_secret(QuestionPlace place, std::string text);

}  // namespace quorv::ssh::userauth
