// The events of the questions the prompter opens: each question (an object whose first member is
// "promptId", the other members the asker's) and, for those that have one, its end (the prompt id).
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <tuple>

#include "records/event.hpp"

namespace quorv::prompts::events {

inline constexpr std::string_view kQuestionType = "{ promptId: string } & Record<string, unknown>";

inline constexpr records::Event<boost::json::value> kHostKeyPrompt{"ssh-hostkey-prompt", kQuestionType};
inline constexpr records::Event<std::string> kHostKeyPromptClosed{"ssh-hostkey-prompt-closed"};
inline constexpr records::Event<boost::json::value> kAuthPrompt{"ssh-auth-prompt", kQuestionType};
inline constexpr records::Event<std::string> kAuthPromptClosed{"ssh-auth-prompt-closed"};
inline constexpr records::Event<boost::json::value> kPassphrasePrompt{"pwmanager-passphrase-prompt",
                                                                      kQuestionType};
inline constexpr records::Event<std::string> kPassphrasePromptClosed{"pwmanager-passphrase-prompt-closed"};
inline constexpr records::Event<boost::json::value> kMcpConfirm{"mcp-confirm-request", kQuestionType};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll =
    std::tuple{kHostKeyPrompt,    kHostKeyPromptClosed,    kAuthPrompt, kAuthPromptClosed,
               kPassphrasePrompt, kPassphrasePromptClosed, kMcpConfirm};

}  // namespace quorv::prompts::events
