#include "ssh/userauth/add_to_agent.hpp"

#include "core/wipe.hpp"
#include "ssh/userauth/key_algorithm.hpp"

namespace quorv::ssh::userauth {

boost::asio::awaitable<void> add_key_to_agent(AddKeyRequest request, Key key,
                                              std::optional<std::string> unencrypted_text) {
    auto forget_text = [&] {
        if (unencrypted_text) wipe(*unencrypted_text);
    };
    if (!key || request.mode == sshconf::AddKeysToAgent::no || request.agent == nullptr) {
        forget_text();
        co_return;
    }
    if (request.mode == sshconf::AddKeysToAgent::ask) {
        auto asking = ask_user(request.questions, prompt::AuthPromptKind::confirm,
                               "Add this key to the SSH agent?", "", {});
        prompts::AuthAnswers answer = co_await std::move(asking);
        if (!answer) {
            forget_text();
            co_return;
        }
    }
    const bool confirm = request.mode == sshconf::AddKeysToAgent::confirm;
    auto adding =
        request.agent->add_key(key.get(), std::move(unencrypted_text), request.lifetime_seconds, confirm);
    co_await std::move(adding);
}

}  // namespace quorv::ssh::userauth
