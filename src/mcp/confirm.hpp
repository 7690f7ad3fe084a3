// Asking the user to approve one command: the question "mcp-confirm-request" goes through the
// prompter to the window "main" only; without that window, or when it is not answered within
// `limit`, the answer is no (the question is withdrawn).
#pragma once

#include <chrono>
#include <memory>

#include "mcp/state.hpp"
#include "prompts/prompter.hpp"
#include "prompts/questions.hpp"

namespace quorv::mcp {

// The question the prompter sends, its prompt id still to be given.
prompts::McpConfirmQuestion confirm_question(const ConfirmRequest& request);

ConfirmHandler confirm_through(std::shared_ptr<prompts::Prompter> prompter,
                               std::chrono::steady_clock::duration limit);

}  // namespace quorv::mcp
