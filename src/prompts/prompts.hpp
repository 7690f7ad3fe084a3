// Questions to the user and what the password-manager keeps in memory: the tables of open
// host-key, keyboard-interactive, MCP approval and passphrase questions, the remembered
// passphrases and the passphrase questions in flight. The asking subsystem opens a question under a fresh
// prompt id, sends its event and waits; the front end's answer command finds it here by that id.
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
#include "prompts/passphrase_memory.hpp"
#include "prompts/prompt_table.hpp"
#include "prompts/unlock_flights.hpp"
#include "runtime/clock.hpp"

namespace quorv::prompts {

// A keyboard-interactive answer: the texts in field order, or none when the user cancelled.
using AuthAnswers = std::optional<std::vector<std::string>>;

// How a passphrase question ended: the sealed passphrase, declined or cancelled (`std::nullopt`),
// or not shown at all because no window could take it.
class PassphraseAnswer {
  public:
    PassphraseAnswer(std::nullopt_t = std::nullopt) {}
    explicit PassphraseAnswer(SharedPassphrase passphrase) : passphrase_(std::move(passphrase)) {}
    static PassphraseAnswer no_window() {
        PassphraseAnswer answer;
        answer.no_window_ = true;
        return answer;
    }
    bool answered() const { return passphrase_ != nullptr; }
    bool shown() const { return !no_window_; }
    const SharedPassphrase& passphrase() const { return passphrase_; }

  private:
    SharedPassphrase passphrase_;
    bool no_window_ = false;
};

struct Prompts {
    // `clock` (used for the remembered passphrases) must outlive the tables.
    explicit Prompts(const runtime::Clock& clock = runtime::system_clock()) : passphrase_memory(clock) {}

    PromptTable<bool> host_keys;
    PromptTable<AuthAnswers> auth;
    PromptTable<bool> mcp_confirmations;
    // The answer is the sealed passphrase; an answer of none is a cancel.
    PromptTable<SharedPassphrase> passphrases;
    PassphraseMemory passphrase_memory;
    UnlockFlights unlocks_in_flight;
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
// Hands the typed passphrase (null: the user cancelled) to the waiting task. A passphrase is
// checked and sealed first: an empty one, one over 1024 bytes or one holding NUL is refused with
// its sentence and the question stays open. Fails with "This passphrase question is no longer
// open." when no such question is open. The typed text is wiped (and emptied) in every outcome.
Status answer_passphrase_prompt(Prompts& prompts, std::string_view prompt_id, std::string* typed);

// Advances the memory's generation and drops every remembered passphrase.
void clear_passphrase_cache(Prompts& prompts);
// Closes every open passphrase question (its waiter sees a cancellation); logs and returns how many.
std::size_t cancel_passphrase_prompts(Prompts& prompts);
// clear_passphrase_cache, cancel_passphrase_prompts, then a log line.
void forget_passphrases(Prompts& prompts);

}  // namespace quorv::prompts
