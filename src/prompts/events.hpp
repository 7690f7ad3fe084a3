// The events of the questions the prompter opens: each question (its record, "promptId" first)
// and, for those that have one, its end (the prompt id).
#pragma once

#include <string>
#include <tuple>

#include "prompts/questions.hpp"
#include "records/event.hpp"

namespace quorv::prompts::events {

inline constexpr records::Event<HostKeyQuestion> kHostKeyPrompt{"ssh-hostkey-prompt"};
inline constexpr records::Event<std::string> kHostKeyPromptClosed{"ssh-hostkey-prompt-closed"};
inline constexpr records::Event<AuthQuestion> kAuthPrompt{"ssh-auth-prompt"};
inline constexpr records::Event<std::string> kAuthPromptClosed{"ssh-auth-prompt-closed"};
inline constexpr records::Event<PassphraseQuestion> kPassphrasePrompt{"pwmanager-passphrase-prompt"};
inline constexpr records::Event<std::string> kPassphrasePromptClosed{"pwmanager-passphrase-prompt-closed"};
inline constexpr records::Event<McpConfirmQuestion> kMcpConfirm{"mcp-confirm-request"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll =
    std::tuple{kHostKeyPrompt,    kHostKeyPromptClosed,    kAuthPrompt, kAuthPromptClosed,
               kPassphrasePrompt, kPassphrasePromptClosed, kMcpConfirm};

}  // namespace quorv::prompts::events
