#include "ssh/userauth/add_to_agent.hpp"

#include "logging/log.hpp"
#include "ssh/userauth/key_algorithm.hpp"

namespace quorv::ssh::userauth {

boost::asio::awaitable<void> add_key_to_agent(AddKeyRequest request, Key key) {
    if (!key || request.mode == sshconf::AddKeysToAgent::no || request.agent == nullptr) co_return;
    if (request.mode == sshconf::AddKeysToAgent::ask) {
        auto asking = ask_user(request.questions, prompt::AuthPromptKind::confirm,
                               "Add this key to the SSH agent?", "", {});
        prompts::AuthAnswers answer = co_await std::move(asking);
        if (!answer) co_return;
    }
    const bool confirm = request.mode == sshconf::AddKeysToAgent::confirm;
    Status added = request.agent->add_key(key.get(), request.lifetime_seconds, confirm);
    if (added) {
        QLOG_INFO(log_target, "AddKeysToAgent: key added to the agent");
    } else {
        QLOG_WARN(log_target, "AddKeysToAgent: the agent refused the key: {}", added.message());
    }
}

}  // namespace quorv::ssh::userauth
