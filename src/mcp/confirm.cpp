#include "mcp/confirm.hpp"

#include <boost/json/array.hpp>

#include <optional>
#include <utility>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"

namespace quorv::mcp {

namespace json = boost::json;

json::object confirm_question(ConfirmRequest request) {
    json::object q;
    q["sessionId"] = std::move(request.session_id);
    q["host"] = std::move(request.host);
    q["command"] = std::move(request.command);
    q["rationale"] = std::move(request.rationale);
    json::array refs;
    for (auto& ref : request.references) refs.emplace_back(std::move(ref));
    q["references"] = std::move(refs);
    if (request.rollback)
        q["rollback"] = std::move(*request.rollback);
    else
        q["rollback"] = nullptr;
    q["agentName"] = std::move(request.agent_name);
    q["danger"] = std::move(request.danger);
    if (request.danger_reason)
        q["dangerReason"] = std::move(*request.danger_reason);
    else
        q["dangerReason"] = nullptr;
    return q;
}

ConfirmHandler confirm_through(std::shared_ptr<prompts::Prompter> prompter,
                               std::chrono::steady_clock::duration limit) {
    return [prompter, limit](ConfirmRequest request) -> boost::asio::awaitable<bool> {
        if (!prompter) co_return false;
        json::object question = confirm_question(std::move(request));
        boost::asio::awaitable<bool> asking = prompter->confirm_mcp(std::move(question));
        std::optional<bool> answered = co_await runtime::with_deadline(limit, std::move(asking));
        co_return answered.value_or(false);
    };
}

}  // namespace quorv::mcp
