/*
 * Copies a request into a prompter question and wraps the asking in a handler that yields true
 * only for a yes given in time.
 */
#include "mcp/confirm.hpp"

#include <optional>
#include <utility>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"

namespace quorv::mcp {

prompts::McpConfirmQuestion confirm_question(const ConfirmRequest& request) {
    prompts::McpConfirmQuestion question;
    question.session_id = request.session_id;
    question.host = request.host;
    question.command = request.command;
    question.rationale = request.rationale;
    question.references = request.references;
    question.rollback = request.rollback;
    question.agent_name = request.agent_name;
    question.danger = request.danger;
    question.danger_reason = request.danger_reason;
    return question;
}

ConfirmHandler confirm_through(std::shared_ptr<prompts::Prompter> prompter,
                               std::chrono::steady_clock::duration limit) {
    // The coroutine reads its captures from the handler object, so that object must outlive each
    // call still waiting.
    return [prompter, limit](ConfirmRequest request) -> boost::asio::awaitable<bool> {
        if (!prompter) co_return false;
        prompts::McpConfirmQuestion question = confirm_question(request);
        // An awaitable starts lazily: the question is not asked until with_deadline awaits it.
        boost::asio::awaitable<bool> asking = prompter->confirm_mcp(std::move(question));
        std::optional<bool> answered = co_await runtime::with_deadline(limit, std::move(asking));
        // No value means no answer came in time, which counts as a refusal.
        co_return answered.value_or(false);
    };
}

}  // namespace quorv::mcp
