/*
 * Picks one of two login drivers and prepares what it needs. Without a plan, the simple driver
 * gets a function that opens the default agent when called. With a plan, the agent is opened
 * first, then a GSSAPI step and, when a PKCS#11 library is set, a token key step go into the
 * services, and the method loop runs on them. The agent and the context stay in this coroutine's
 * frame while the loop uses them by raw pointer and by reference, so the loop has to be awaited
 * here.
 */
#include "ssh/userauth/login.hpp"

#include <boost/asio/this_coro.hpp>

#include "ssh/gssapi/gssapi_login.hpp"
#include "ssh/pkcs11/pkcs11.hpp"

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
    // A login that asks for the agent uses the environment's (SSH_AUTH_SOCK) unless IdentityAgent
    // names another or none; without that line the configuration's "no agent" is only its default.
    std::unique_ptr<AgentLink> agent;
    sshconf::IdentityAgent which = context.plan->identity_agent;
    if (context.credentials.use_agent && !context.plan->identity_agent_written)
        which = sshconf::DefaultAgent{};
    // A failed open is no error: the pointer stays null and the login goes on without agent keys.
    if (auto opened = open_agent(which)) agent = std::move(*opened);
    LoopServices services;
    services.agent = agent.get();
    services.gssapi = [](client::SessionCore& session, std::string host,
                         sshconf::GssIdentityOptions options) -> asio::awaitable<Result<GssOutcome>> {
        gssapi::GssLoginRequest request{std::move(host), std::move(options)};
        auto attempt = gssapi::gssapi_with_mic_attempt(session, std::move(request));
        Result<gssapi::GssLoginResult> result = co_await std::move(attempt);
        // An error ends the whole login, because the loop returns it as its result; a skipped
        // attempt only moves the loop on to another method.
        if (!result) co_return std::move(result).error();
        switch (*result) {
            case gssapi::GssLoginResult::accepted:
                co_return GssOutcome::accepted;
            case gssapi::GssLoginResult::partial:
                co_return GssOutcome::partial;
            case gssapi::GssLoginResult::refused:
                co_return GssOutcome::refused;
            case gssapi::GssLoginResult::skipped:
                break;
        }
        co_return GssOutcome::skipped;
    };
    if (context.pkcs11_provider) {
        pkcs11::PinPrompt prompt{context.prompter, context.host, context.port};
        const std::string path = *context.pkcs11_provider;
        const bool batch = context.plan->batch_mode;
        // A coroutine lambda reads its captures from the function object, so that object has to
        // live until the coroutine ends; the loop keeps the services for its whole run.
        services.gather_external =
            [prompt, path, batch]() -> asio::awaitable<std::vector<std::shared_ptr<ExternalSigner>>> {
            auto gathering = pkcs11::gather_token_keys(path, batch, prompt);
            std::vector<pkcs11::TokenKeyEntryPtr> entries = co_await std::move(gathering);
            auto executor = co_await asio::this_coro::executor;
            std::vector<std::shared_ptr<ExternalSigner>> signers;
            for (auto& entry : entries) signers.push_back(pkcs11::make_token_signer(entry, prompt, executor));
            co_return signers;
        };
    }
    auto looping = userauth_methods(core, context, std::move(services));
    co_return co_await std::move(looping);
}

client::LoginProcedure login_procedure(LoginContext context) {
    // Each call copies the stored context into the new coroutine, which then depends on the
    // session alone and not on this function object.
    return [context = std::move(context)](
               client::SessionCore& core) -> asio::awaitable<Result<client::AuthOutcome>> {
        return authenticate_user(core, context);
    };
}

}  // namespace quorv::ssh::userauth
