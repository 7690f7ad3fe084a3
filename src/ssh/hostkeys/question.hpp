// The host-key question: asks the user whether to trust a server's key that is unknown or
// differs from the one on record. It travels as "ssh-hostkey-prompt" through the process's
// prompter, which gives it its prompt id, keeps it in the table of open host-key questions
// (whose count stops the connect clock) and announces "ssh-hostkey-prompt-closed" however it ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "prompts/prompter.hpp"
#include "prompts/questions.hpp"

namespace quorv::ssh::hostkeys {

// The payload of "ssh-hostkey-prompt" without its first member, "promptId", which the prompter
// gives.
struct HostKeyPrompt {
    std::string host;  // as the connection holds it
    std::uint16_t port = 22;
    std::string fingerprint;  // exactly as the caller gives it
    std::string key_type;     // "ssh-ed25519", ...; "x509 certificate" for a remote desktop server
    bool changed = false;     // a different key is on record for this host
    std::optional<std::string> old_fingerprint;  // written as null when absent
    std::optional<std::string> randomart;        // left out when absent
    std::optional<bool> dns_match;               // left out when absent
    std::optional<std::string> note;             // why the key is asked about; left out when absent
};

// How long a host-key question waits for the user.
inline constexpr std::chrono::seconds kHostKeyPromptTimeLimit{120};

// The question the prompter sends, its prompt id still to be given.
prompts::HostKeyQuestion host_key_question(const HostKeyPrompt& prompt);

// Asks and waits at most `limit`. True only when the user accepted in time; a refusal, no answer,
// a question that could not be shown and a missing prompter (logged: nothing is sent) are false.
boost::asio::awaitable<bool> prompt_host_key(
    prompts::Prompter* prompter, HostKeyPrompt prompt,
    std::chrono::steady_clock::duration limit = kHostKeyPromptTimeLimit);

}  // namespace quorv::ssh::hostkeys
