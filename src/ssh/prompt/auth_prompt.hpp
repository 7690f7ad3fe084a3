// A login question put to the user while a connection is set up: a password, a key passphrase,
// the answers of a keyboard-interactive exchange, or a yes/no confirmation. It travels as
// "ssh-auth-prompt" through the process's prompter, which gives it its prompt id, keeps it in
// the table of open login questions (whose count stops the connect clock) and announces
// "ssh-auth-prompt-closed" however it ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "prompts/questions.hpp"

namespace quorv::ssh::prompt {

// What is asked; written in the question as "password", "passphrase", "keyboard" or "confirm".
using AuthPromptKind = prompts::AuthKind;

// One input line of the dialog: its label, and whether the typed answer may be shown.
using AuthPromptField = prompts::AuthField;

struct AuthPromptRequest {
    std::string host;  // of the connection the question belongs to
    std::uint16_t port = 22;
    AuthPromptKind kind = AuthPromptKind::password;
    std::string title;                    // one line, the dialog's title
    std::string instructions;             // empty when there is none
    std::vector<AuthPromptField> fields;  // empty for a confirmation
};

// How long a login question waits for the user.
inline constexpr std::chrono::seconds kAuthPromptTimeLimit{600};

// The question the prompter sends, its prompt id still to be given.
prompts::AuthQuestion auth_prompt_question(const AuthPromptRequest& request);

// Asks and waits at most `limit`. The answers in field order; none when the user cancelled, the
// time ran out, the question could not be shown, or there is no prompter (nobody can be asked:
// then nothing is sent). An empty list is an answer: it accepts a confirmation.
boost::asio::awaitable<prompts::AuthAnswers> ask_auth_prompt(
    prompts::Prompter* prompter, AuthPromptRequest request,
    std::chrono::steady_clock::duration limit = kAuthPromptTimeLimit);

}  // namespace quorv::ssh::prompt
