// The terminal's and the routes' connect, and the time budget of an attempt.
#include "logging/log.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/hostkeys/events.hpp"
#include "ssh/prompt/time_limit.hpp"

namespace quorv::ssh::connect {

namespace asio = boost::asio;

asio::awaitable<Result<InteractiveConnection>> connect_interactive(
    ConnectEnv env, std::string host, std::uint16_t port, std::string user, SshLogin login,
    std::optional<ProxySpec> proxy, sshconf::SessionOptions options, ConnectionUi ui, std::uint16_t cols,
    std::uint16_t rows, std::optional<std::string> shell, SessionChannelStarter& starter) {
    StageSink stage = hostkeys::connect_stage_sink(ui.events, ui.connection_id);
    auto connection = co_await connect_via_proxy(env, host, user, login, options, std::move(proxy),
                                                 std::move(ui), port, true);
    if (!connection) co_return std::move(connection).error();
    QLOG_INFO(hostkeys::kClientLogTarget, "SSH authenticated for {}@{}:{}", user, host, port);
    if (stage) stage("shell");
    auto channel = co_await starter.open(**connection, options, cols, rows, shell);
    if (!channel) {
        (*connection)->disconnect();
        co_return std::move(channel).error();
    }
    QLOG_INFO(hostkeys::kClientLogTarget, "SSH shell opened for {}@{}:{}", user, host, port);
    co_return InteractiveConnection{std::move(*connection), std::move(channel->channel), channel->pty};
}

asio::awaitable<Result<ChainResult>> connect_route_session(ConnectEnv env, std::vector<HopTarget> hops,
                                                           std::string host, std::uint16_t port,
                                                           std::string user, SshLogin login,
                                                           std::optional<ProxySpec> proxy,
                                                           sshconf::SessionOptions options) {
    if (!hops.empty())
        co_return co_await connect_jump_chain(env, std::move(host), std::move(user), login, std::move(hops),
                                              options, port);
    auto connection = co_await connect_via_proxy(env, std::move(host), std::move(user), login, options,
                                                 std::move(proxy), std::nullopt, port, false);
    if (!connection) co_return std::move(connection).error();
    co_return ChainResult{std::move(*connection), {}};
}

std::chrono::nanoseconds connect_budget(const sshconf::SessionOptions& options,
                                        std::chrono::nanoseconds base) {
    std::optional<std::chrono::nanoseconds> timeout;
    if (options.connect_timeout) timeout = *options.connect_timeout;
    return prompt::connect_time_limit(timeout, options.connection_attempts, base);
}

const sshconf::SessionOptions& budget_options(const std::vector<HopTarget>& hops,
                                              const sshconf::SessionOptions& target) {
    if (!hops.empty() && hops.front().options) return *hops.front().options;
    if (!hops.empty()) {
        static const sshconf::SessionOptions defaults{};
        return defaults;
    }
    return target;
}

std::chrono::nanoseconds budget_base(const std::vector<HopTarget>& hops) {
    return hops.empty() ? std::chrono::nanoseconds(prompt::kDirectConnectBase)
                        : std::chrono::nanoseconds(prompt::kJumpConnectBase);
}

}  // namespace quorv::ssh::connect
