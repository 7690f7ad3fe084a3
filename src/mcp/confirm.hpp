// Asking the user to approve one command: the question "mcp-confirm-request" goes through the
// prompter to the window "main" only; without that window, or when it is not answered within
// `limit`, the answer is no (the question is withdrawn).
#pragma once

#include <boost/json/object.hpp>

#include <chrono>
#include <memory>

#include "mcp/state.hpp"
#include "prompts/prompter.hpp"

namespace quorv::mcp {

// The question's members after "promptId", in order: sessionId, host, command, rationale,
// references, rollback, agentName, danger, dangerReason (absent values as null).
boost::json::object confirm_question(const ConfirmRequest& request);

ConfirmHandler confirm_through(std::shared_ptr<prompts::Prompter> prompter,
                               std::chrono::steady_clock::duration limit);

}  // namespace quorv::mcp
