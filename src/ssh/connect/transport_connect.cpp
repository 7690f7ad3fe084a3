// The transport connect: the way to the server, the SSH handshake, the login and its notices.

#include "ssh/base/error.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/connect/link.hpp"
#include "ssh/events.hpp"
#include "ssh/hostkeys/events.hpp"

namespace quorv::ssh::connect {

namespace asio = boost::asio;

namespace {

// A failed handshake as the way taken words it.
Error handshake_failure(proxy::TransportPath path, const Error& error) {
    switch (path) {
        case proxy::TransportPath::direct:
            return detail::connection_failed(detail::failure_detail(error));
        case proxy::TransportPath::proxy:
            return detail::connection_failed("Proxy SSH handshake failed: " + detail::failure_detail(error));
        case proxy::TransportPath::proxy_command:
            return detail::connection_failed("ProxyCommand: " + detail::failure_detail(error));
    }
    return error;
}

// After a login by agent or password that the session's own key could not give.
void key_refused_notice(const ConnectEnv& env, const std::string& host, const client::AuthOutcome& outcome) {
    if (!outcome.refused_key) return;
    events::RefusedKeyVia via = events::RefusedKeyVia::agent;
    switch (outcome.via) {
        case client::AuthOutcome::Via::agent:
            via = events::RefusedKeyVia::agent;
            break;
        case client::AuthOutcome::Via::password:
            via = events::RefusedKeyVia::password;
            break;
        default:
            return;
    }
    if (env.events) (void)env.events.send(events::kKeyRefusedNotice, {host, *outcome.refused_key, via});
}

asio::awaitable<Result<std::shared_ptr<client::Client>>> run(const ConnectEnv& env,
                                                             const detail::AttemptLog& log, std::string host,
                                                             std::string user, const SshLogin& login,
                                                             const sshconf::SessionOptions& options,
                                                             std::optional<ProxySpec> proxy, StageSink stage,
                                                             std::uint16_t port, bool interactive) {
    if (options.refuse_connection) co_return detail::connection_failed(*options.refuse_connection);
    log.add_secrets(login);
    if (proxy && proxy->password) log.add_secret(*proxy->password);

    if (stage) stage("connect");
    proxy::TransportRequest request;
    request.host = host;
    request.port = port;
    request.user = user;
    request.proxy = std::move(proxy);
    request.proxy_command = detail::proxy_command_setting(options);
    request.proxy_use_fdpass = options.proxy_command && options.proxy_command->use_fdpass;
    request.socket = detail::socket_options(options);
    request.interactive = interactive;
    request.log = log.own_sink();
    auto opened = co_await proxy::open_transport(std::move(request));
    if (!opened) co_return opened.error();

    detail::LinkTarget target{host, port, user, &options, {}};
    if (stage) {
        // "connect" went out before the way to the server was opened.
        target.stage = [stage](std::string_view name) {
            if (name != "connect") stage(name);
        };
    }
    const proxy::TransportPath path = opened->path;
    auto connection = co_await detail::handshake(env, log, std::move(opened->transport), target);
    if (!connection) co_return handshake_failure(path, connection.error());

    Status logged_in = co_await detail::login(env, log, **connection, target, login);
    if (!logged_in) {
        (*connection)->disconnect();
        co_return logged_in.error();
    }
    if (const auto& outcome = (*connection)->auth_outcome()) key_refused_notice(env, host, *outcome);
    co_return connection;
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<client::Client>>> connect_via_proxy(
    ConnectEnv env, std::string host, std::string user, SshLogin login, sshconf::SessionOptions options,
    std::optional<ProxySpec> proxy, std::optional<ConnectionUi> ui, std::uint16_t port, bool interactive) {
    detail::AttemptLog log(env, options);
    StageSink stage = ui ? hostkeys::connect_stage_sink(ui->events, ui->connection_id) : StageSink{};
    auto result = co_await run(env, log, std::move(host), std::move(user), login, options, std::move(proxy),
                               std::move(stage), port, interactive);
    if (!result) co_return log.fail(std::move(result).error());
    co_return result;
}

}  // namespace quorv::ssh::connect
