#include "ssh/userauth/login.hpp"

#include "ssh/userauth/method_loop.hpp"
#include "ssh/userauth/session_login.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;

asio::awaitable<Result<client::AuthOutcome>> authenticate_user(client::SessionCore& core,
                                                               LoginContext context) {
    if (!context.plan) {
        AgentOpener opener = [] { return open_agent(sshconf::DefaultAgent{}); };
        auto driving = authenticate_session(core, context, std::move(opener));
        co_return co_await std::move(driving);
    }
    // The agent lives for the whole run: its keys, its signatures and AddKeysToAgent.
    std::unique_ptr<AgentLink> agent;
    if (auto opened = open_agent(context.plan->identity_agent)) agent = std::move(*opened);
    LoopServices services;
    services.agent = agent.get();
    auto looping = userauth_methods(core, context, std::move(services));
    co_return co_await std::move(looping);
}

client::LoginProcedure login_procedure(LoginContext context) {
    return [context = std::move(context)](
               client::SessionCore& core) -> asio::awaitable<Result<client::AuthOutcome>> {
        return authenticate_user(core, context);
    };
}

}  // namespace quorv::ssh::userauth
