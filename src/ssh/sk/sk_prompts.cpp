#include "ssh/sk/sk_prompts.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "ssh/prompt/auth_notice.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::ssh::sk {

SkPrompts sk_prompts_for(SkPromptContext context) {
    SkPrompts out;
    auto shared = std::make_shared<SkPromptContext>(std::move(context));
    if (shared->events) {
        out.show_notice = [shared](const std::string& text) {
            prompt::send_auth_notice(shared->events, shared->host, shared->port, text);
        };
        out.end_notice = [shared](const std::optional<std::string>& text) {
            prompt::send_auth_done(shared->events, shared->host, shared->port, text.value_or(""));
        };
    }
    if (shared->prompter && shared->executor) {
        out.ask_pin = [shared](const std::string& question) -> std::optional<std::vector<std::string>> {
            prompt::AuthPromptRequest request;
            request.host = shared->host;
            request.port = shared->port;
            request.kind = prompt::AuthPromptKind::passphrase;
            request.title = question;
            request.fields = {{question, false}};
            auto asked = boost::asio::co_spawn(shared->executor,
                                               prompt::ask_auth_prompt(shared->prompter, std::move(request)),
                                               boost::asio::use_future);
            return asked.get();
        };
    }
    return out;
}

}  // namespace quorv::ssh::sk
