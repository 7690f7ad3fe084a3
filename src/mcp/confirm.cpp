#include "mcp/confirm.hpp"

#include <boost/json/array.hpp>

#include <optional>
#include <utility>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"

namespace quorv::mcp {

namespace json = boost::json;

json::object confirm_question(const ConfirmRequest& request) {
    json::object q;
    q["sessionId"] = request.session_id;
    q["host"] = request.host;
    q["command"] = request.command;
    q["rationale"] = request.rationale;
    json::array refs;
    for (const auto& ref : request.references) refs.emplace_back(ref);
    q["references"] = std::move(refs);
    if (request.rollback)
        q["rollback"] = *request.rollback;
    else
        q["rollback"] = nullptr;
    q["agentName"] = request.agent_name;
    q["danger"] = request.danger;
    if (request.danger_reason)
        q["dangerReason"] = *request.danger_reason;
    else
        q["dangerReason"] = nullptr;
    return q;
}

ConfirmHandler confirm_through(std::shared_ptr<prompts::Prompter> prompter,
                               std::chrono::steady_clock::duration limit) {
    return [prompter, limit](ConfirmRequest request) -> boost::asio::awaitable<bool> {
        if (!prompter) co_return false;
        json::object question = confirm_question(request);
        boost::asio::awaitable<bool> asking = prompter->confirm_mcp(std::move(question));
        std::optional<bool> answered = co_await runtime::with_deadline(limit, std::move(asking));
        co_return answered.value_or(false);
    };
}

}  // namespace quorv::mcp
