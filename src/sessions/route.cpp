#include "sessions/route.hpp"

#include <utility>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "sessions/catalog.hpp"
#include "sessions/ref_fill.hpp"
#include "sessions/route_context.hpp"
#include "sessions/route_refs.hpp"
#include "ssh/base/error.hpp"
#include "ssh/sshconf/jump_chain.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;
using ssh::sshconf::SessionOptions;
using ssh::sshconf::SessionOptionsInput;

namespace {

constexpr std::string_view kRouteLog = "quorv_lib::ssh::client";

Error ssh_to(const SessionConfig& session, const Error& error) {
    return make_error(error.kind, "SSH to " + session.name + ": " + error.message);
}

std::optional<SessionOptionsInput> options_input(const std::optional<SshOptions>& options) {
    if (!options) return std::nullopt;
    return effective_connect_options(*options);
}

const SessionOptionsInput* ptr(const std::optional<SessionOptionsInput>& in) {
    return in ? &*in : nullptr;
}

asio::awaitable<Result<RouteConnection>> live_route(const RouteEnv& env, std::string connection_id) {
    std::shared_ptr<ssh::SharedConnection> handle;
    {
        auto map = co_await env.connections->lock();
        if (auto it = map->find(connection_id); it != map->end()) handle = it->second.connection;
    }
    if (!handle) co_return make_error(Errc::not_found, std::string(kLiveRouteGone));
    co_return RouteConnection{RouteConnection::Live{std::move(handle)}};
}

asio::awaitable<Result<SessionConfig>> read_route_session(VaultLock& vault, std::string id) {
    auto state = co_await vault.lock();
    co_return co_await get_session(state->manager, std::move(id));
}

struct ResolvedRoute {
    ssh::client::SshLogin login;
    std::vector<ssh::client::HopTarget> hops;
    std::optional<ssh::connect::ProxySpec> proxy;
};

// The credentials of the session, of its jump hosts (with their own settings) and of its proxy.
asio::awaitable<Result<ResolvedRoute>> resolve_route_secrets(const RouteEnv& env,
                                                             const SessionConfig& session,
                                                             const SessionOptionsInput* input) {
    ResolvedRoute out;
    QUORV_CO_TRY(out.login, co_await resolve_route_login(env.ssh.prompter, session.host, session.username,
                                                         session.port, *env.vault, session.auth_method,
                                                         session.try_agent_keys.value_or(false)));
    const bool jumps = session.jump_chain && !session.jump_chain->empty();
    if (jumps) {
        // Each hop is resolved with its own options (its own Host block of an imported configuration).
        std::vector<ssh::sshconf::JumpHostAddress> addresses;
        for (const JumpHostConfig& hop : *session.jump_chain)
            addresses.push_back({hop.host, hop.port, hop.username});
        auto resolve_hops = [input, addresses = std::move(addresses)] {
            return ssh::sshconf::jump_host_inputs(input, addresses);
        };
        const std::vector<std::optional<SessionOptionsInput>> hop_inputs =
            co_await runtime::run_blocking(std::move(resolve_hops));
        std::size_t index = 0;
        for (const JumpHostConfig& hop : *session.jump_chain) {
            const SessionOptionsInput* hop_input = ptr(hop_inputs[index++]);
            ssh::client::HopTarget target;
            QUORV_CO_TRY(target.login,
                         co_await resolve_route_login(env.ssh.prompter, hop.host, hop.username, hop.port,
                                                      *env.vault, hop.auth_method, false));
            target.host = hop.host;
            target.user = hop.username;
            target.port = hop.port;
            auto build = [hop_input, &hop] {
                return ssh::sshconf::build_session_options(hop_input, hop.host, hop.port, hop.username, true);
            };
            SessionOptions built = co_await runtime::run_blocking(std::move(build));
            target.options = std::make_shared<const SessionOptions>(std::move(built));
            out.hops.push_back(std::move(target));
        }
    }
    if (!jumps && session.proxy) {
        const ProxyConfig& p = *session.proxy;
        if (p.password_ref) co_return make_error(Errc::unavailable, std::string(kPasswordManagerUnresolved));
        out.proxy = ssh::connect::ProxySpec{p.proxy_type, p.host, p.port, p.username, p.password};
    }
    co_return out;
}

// The approved password-manager references of the session replaced by their secrets (all fetched
// before anything connects, so a question of the password manager comes first).
asio::awaitable<Status> fetch_ref_secrets(const RouteEnv& env, SessionConfig& session) {
    std::vector<SlotRef> used = used_slot_refs(session);
    if (used.empty()) co_return ok_status();
    if (!env.resolve_secrets)
        co_return make_error(Errc::unavailable, std::string(kPasswordManagerUnresolved));
    std::vector<SecretRef> refs;
    for (const SlotRef& s : used) refs.push_back(s.ref);
    QUORV_CO_TRY(std::vector<std::string> secrets,
                 co_await env.resolve_secrets(session.name, std::move(refs)));
    Status placed = ok_status();
    for (std::size_t i = 0; i < used.size() && i < secrets.size() && placed.ok(); ++i)
        placed = fill_slot_secret(session, used[i].slot, std::move(secrets[i]));
    for (std::string& secret : secrets) wipe(secret);
    if (placed.ok() && secrets.size() != used.size())
        placed = make_error(Errc::unspecified, "The password manager did not answer for every entry");
    co_return placed;
}

asio::awaitable<Result<RouteConnection>> session_route(const RouteEnv& env, std::string session_id,
                                                       std::optional<std::string> expected_context) {
    QUORV_CO_TRY(SessionConfig session, co_await read_route_session(*env.vault, std::move(session_id)));

    if (session.kind != SessionKind::ssh)
        co_return make_error(
            Errc::invalid_argument,
            "'" + session.name +
                "' is not an SSH session, so nothing can go through it. Choose an SSH session "
                "to go through.");

    if (expected_context && session_route_context(session) != *expected_context)
        co_return make_error(
            Errc::refused, "The SSH session '" + session.name + "' changed while connecting. Connect again.");

    QUORV_CO_CHECK(require_trusted_refs(session, nullptr, active_ref_slots(session)));
    QUORV_CO_CHECK(co_await fetch_ref_secrets(env, session));

    const auto input = options_input(session.ssh_options);
    QUORV_CO_TRY(ResolvedRoute resolved, co_await resolve_route_secrets(env, session, ptr(input)));

    // Resolving the configuration may run an approved Match exec command and look names up.
    auto build = [&input, &session] {
        return ssh::sshconf::build_session_options(ptr(input), session.host, session.port, session.username,
                                                   false);
    };
    const SessionOptions options = co_await runtime::run_blocking(std::move(build));
    if (options.refuse_connection)
        co_return ssh_to(session, ssh::SshError::connection_failed(*options.refuse_connection).to_error());

    const SessionOptions& budget_options = ssh::connect::budget_options(resolved.hops, options);
    const auto base = ssh::connect::budget_base(resolved.hops);
    auto step =
        ssh::connect::connect_route_session(env.ssh, resolved.hops, session.host, session.port,
                                            session.username, resolved.login, resolved.proxy, options);
    std::optional<Result<ssh::connect::ChainResult>> attempt;
    if (env.ticker) {
        auto questions = env.questions_open
                             ? env.questions_open
                             : ssh::control::QuestionsOpen(&ssh::control::process_questions_open);
        attempt.emplace(co_await ssh::connect::connect_under_limit(budget_options, base, std::move(step),
                                                                   *env.ticker, std::move(questions)));
    } else {
        attempt.emplace(co_await ssh::connect::connect_under_limit(budget_options, base, std::move(step)));
    }
    Result<ssh::connect::ChainResult>& outcome = *attempt;
    if (!outcome) {
        QLOG_INFO(kRouteLog, "Route through '{}' failed: {}", session.name, outcome.message());
        co_return ssh_to(session, outcome.error());
    }
    RouteConnection::Session out;
    out.hop_handles = std::move(outcome->hop_handles);
    out.connection = std::make_shared<ssh::SharedConnection>(std::move(outcome->target));
    co_return RouteConnection{std::move(out)};
}

}  // namespace

std::shared_ptr<ssh::client::Client> RouteConnection::client() const {
    const std::shared_ptr<ssh::SharedConnection>* shared = nullptr;
    if (const auto* live = std::get_if<Live>(&value)) shared = &live->connection;
    if (const auto* own = std::get_if<Session>(&value)) shared = &own->connection;
    if (!shared || !*shared) return nullptr;
    return std::dynamic_pointer_cast<ssh::client::Client>((*shared)->connection);
}

asio::awaitable<Result<RouteConnection>> connect_route(const RouteEnv& env, Route route,
                                                       std::optional<std::string> expected_context) {
    if (std::holds_alternative<Route::Direct>(route.value)) co_return RouteConnection{};
    if (auto* live = std::get_if<Route::Live>(&route.value))
        co_return co_await live_route(env, std::move(live->connection_id));
    auto& session = std::get<Route::Session>(route.value);
    co_return co_await session_route(env, std::move(session.session_id), std::move(expected_context));
}

}  // namespace quorv::sessions
