/*
 * Builds what SSH connects and saved-session routes run with, out of members of the application
 * state. route_env() nests the results of the other two: the connect environment, and a coroutine
 * that turns secret references into plain strings, one after the other.
 */
#include "state/ssh_env.hpp"

#include "core/wipe.hpp"
#include "pwmanager/resolve.hpp"
#include "state/pwmanager_store.hpp"

namespace quorv::state {

namespace asio = boost::asio;

sessions::RouteSecretResolver pwmanager_secrets(AppState& state) {
    // The captured reference lives in the closure, not in the coroutine's frame, so the resolver
    // object must outlive a running call, as `state` must.
    return [&state](
               std::string session_name,
               std::vector<sessions::SecretRef> refs) -> asio::awaitable<Result<std::vector<std::string>>> {
        auto scope =
            pwmanager::UnlockScope::create(pwmanager::PromptReason::connect(session_name), state.prompter);
        std::vector<std::string> secrets;
        for (sessions::SecretRef& ref : refs) {
            Result<std::string> secret = co_await pwmanager::resolve_confirmed_secret_ref(
                pwmanager_store(state), std::move(ref), scope);
            if (!secret) {
                // One failure drops the whole result: if the second of three references fails, the
                // first secret is wiped and the third is not fetched.
                for (std::string& done : secrets) wipe(done);
                co_return std::move(secret).error();
            }
            secrets.push_back(std::move(*secret));
        }
        co_return secrets;
    };
}

ssh::connect::ConnectEnv ssh_connect_env(AppState& state, runtime::Runtime* runtime) {
    ssh::connect::ConnectEnv env;
    env.prompter = state.prompter.get();
    env.events = state.events->announcer();
    env.host_store = state.host_identities;
    env.logs = state.connection_logs.get();
    env.runtime = runtime;
    env.keychain = state.ssh_keychain;
    return env;
}

sessions::RouteEnv route_env(AppState& state, runtime::Runtime* runtime) {
    sessions::RouteEnv env;
    env.vault = state.vault_lock;
    env.connections = state.ssh_connections;
    env.ssh = ssh_connect_env(state, runtime);
    env.resolve_secrets = pwmanager_secrets(state);
    return env;
}

}  // namespace quorv::state
