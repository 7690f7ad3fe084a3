// Questions to the user and what the password-manager keeps in memory: the tables of open
// host-key, keyboard-interactive, MCP approval and passphrase questions, and the passphrase
// cache. The asking subsystem opens a question under a fresh prompt id, sends its event and
// waits; the front end's answer command finds it here by that id.
//
// The asker owns the question's front-end side: it sends the question's event and, however
// the question ends (answered, cancelled, withdrawn), its closing event with the prompt id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "prompts/passphrase_cache.hpp"
#include "prompts/prompt_table.hpp"

namespace quorv::prompts {

// A keyboard-interactive answer: the texts in field order, or none when the user cancelled.
using AuthAnswers = std::optional<std::vector<std::string>>;
// A passphrase answer: the passphrase, or none when the user declined.
using PassphraseAnswer = std::optional<crypto::SecretBytes>;

struct Prompts {
    PromptTable<bool> host_keys;
    PromptTable<AuthAnswers> auth;
    PromptTable<bool> mcp_confirmations;
    PromptTable<PassphraseAnswer> passphrases;
    PassphraseCache passphrase_cache;
};

// The tables of this process, created empty on first use. Every subsystem that asks the user
// and every answer command share them; tests build their own Prompts instead.
Prompts& process_prompts();

inline constexpr std::string_view kPassphraseQuestionClosed = "This passphrase question is no longer open.";

// Hands the decision to the waiting connection; an id that is not open is ignored.
void answer_host_key_prompt(Prompts& prompts, std::string_view prompt_id, bool accept);
// Hands the answers (none: cancelled) to the waiting connection; an id that is not open drops them.
void answer_auth_prompt(Prompts& prompts, std::string_view prompt_id, AuthAnswers answers);
// Hands the decision to the waiting MCP request; an id that is not open is ignored.
void answer_mcp_confirmation(Prompts& prompts, std::string_view prompt_id, bool approved);
// Hands the passphrase (none: declined) to the waiting task. Fails with
// "This passphrase question is no longer open." when no such question is open; the
// passphrase is wiped in every case in which it is not handed on.
Status answer_passphrase_prompt(Prompts& prompts, std::string_view prompt_id, PassphraseAnswer passphrase);

// Advances the cache's generation and removes every cached passphrase.
void clear_passphrase_cache(Prompts& prompts);
// Closes every open passphrase question (its waiter sees a cancellation) and logs how many.
void cancel_passphrase_prompts(Prompts& prompts);
// clear_passphrase_cache, cancel_passphrase_prompts, then a log line.
void forget_passphrases(Prompts& prompts);

}  // namespace quorv::prompts
