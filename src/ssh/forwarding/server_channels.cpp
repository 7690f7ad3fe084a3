#include "ssh/forwarding/server_channels.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <type_traits>
#include <variant>

#include "logging/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/forwarding/socks.hpp"
#include "ssh/forwarding/stream_copy.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;

namespace {

// Tasks of a server-opened channel run on the runtime's executor that runs its connection.
asio::any_io_executor executor_of(const client::Channel& channel) {
    return channel.core()->strand().get_inner_executor();
}

void spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task) {
    runtime::spawn_detached(executor, std::move(task), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            QLOG_WARN(kLogTarget, "Forwarded channel task failed: {}", e.what());
        } catch (...) {
            QLOG_WARN(kLogTarget, "Forwarded channel task failed");
        }
    });
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return lower_ascii(a) == lower_ascii(b);
}

// A port pattern of PermitRemoteOpen: "*" any port; else an optional "+" and decimal digits.
std::optional<std::optional<std::uint16_t>> read_port_pattern(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text == "*") return std::optional<std::uint16_t>{};
    if (text.size() == 1 && (text == "+" || text == "-")) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

asio::awaitable<void> serve_forwarded_tcpip(std::unique_ptr<client::Channel> channel, ForwardTarget target,
                                            ForwardingOptions options) {
    const IdleLimit idle = channel_idle_timeout(options.channel_timeouts, "forwarded-tcpip");
    auto stream = channel_stream(std::move(channel));
    if (!std::holds_alternative<sshconf::DynamicTarget>(target)) {
        auto connected = co_await connect_forward_target(target);
        if (!connected) {
            QLOG_INFO(kLogTarget, "RemoteForward to {}: {}", forward_endpoint_text(target),
                      connected.message());
            co_return;
        }
        co_await copy_forwarded_stream(std::move(*connected), std::move(stream), idle);
        co_return;
    }
    auto request = co_await serve_socks_proxy(*stream);
    if (!request) {
        QLOG_INFO(kLogTarget, "Remote SOCKS: {}", request.message());
        co_return;
    }
    if (!remote_open_permitted(options.permit_remote_open, request->host, request->port)) {
        QLOG_WARN(kLogTarget, "Remote SOCKS to {}:{} refused by PermitRemoteOpen", request->host,
                  request->port);
        (void)co_await send_socks_reply(*stream, request->version, false);
        co_return;
    }
    ForwardTarget destination = sshconf::TcpTarget{request->host, request->port};
    auto connected = co_await connect_forward_target(destination);
    if (!connected) {
        (void)co_await send_socks_reply(*stream, request->version, false);
        co_return;
    }
    (void)co_await send_socks_reply(*stream, request->version, true);
    co_await copy_forwarded_stream(std::move(*connected), std::move(stream), idle);
}

// The agent's Unix socket: SSH_AUTH_SOCK for the default agent, else the configured path. A full
// listen queue (EAGAIN) is tried again every 50 ms for at most 10 seconds.
asio::awaitable<std::optional<asio::local::stream_protocol::socket>> connect_agent(
    sshconf::AgentForward source) {
    std::string path;
    if (std::holds_alternative<sshconf::AgentDefault>(source)) {
        const char* sock = std::getenv("SSH_AUTH_SOCK");
        if (sock == nullptr || *sock == '\0') co_return std::nullopt;
        path = sock;
    } else if (const auto* named = std::get_if<std::string>(&source)) {
        path = *named;
    } else {
        co_return std::nullopt;
    }
    auto executor = co_await asio::this_coro::executor;
    for (int attempt = 0; attempt < 200; ++attempt) {
        asio::local::stream_protocol::socket socket(executor);
        auto [ec] =
            co_await socket.async_connect(asio::local::stream_protocol::endpoint(path), runtime::kUseTuple);
        if (!ec) co_return std::move(socket);
        if (ec != asio::error::try_again && ec != asio::error::would_block) co_return std::nullopt;
        asio::steady_timer pause(executor, std::chrono::milliseconds(50));
        co_await pause.async_wait(runtime::kUseTuple);
    }
    co_return std::nullopt;
}

asio::awaitable<void> forward_agent_channel(sshconf::AgentForward source,
                                            std::unique_ptr<client::Channel> channel, IdleLimit idle) {
    auto agent = co_await connect_agent(std::move(source));
    if (!agent) {
        QLOG_INFO(kLogTarget, "Agent forwarding: no agent to forward to");
        co_return;
    }
    auto stream = channel_stream(std::move(channel));
    co_await copy_forwarded_stream(unix_stream(std::move(*agent)), std::move(stream), idle);
}

}  // namespace

void ForwardingChannels::on_open(const client::ServerChannelOpen& open, const client::AcceptChannel& accept) {
    switch (open.kind) {
        case client::ServerChannelOpen::Kind::forwarded_tcpip:
            handle_forwarded_tcpip(state_, accept, open.address, open.port);
            return;
        case client::ServerChannelOpen::Kind::x11:
            handle_x11_channel(state_, hooks_.x11, accept);
            return;
        case client::ServerChannelOpen::Kind::agent:
            handle_agent_channel(state_, accept);
            return;
    }
}

std::shared_ptr<ForwardingState> forwarding_state_of(const client::Client& connection) {
    auto sink = std::dynamic_pointer_cast<ForwardingChannels>(connection.server_channels());
    if (!sink) return nullptr;
    return sink->state();
}

std::shared_ptr<ForwardingState> attach_forwarding(client::Client& connection, ForwardingOptions options,
                                                   ServerChannelHooks hooks) {
    auto state = std::make_shared<ForwardingState>(std::move(options));
    connection.set_server_channels(std::make_shared<ForwardingChannels>(state, std::move(hooks)));
    return state;
}

void handle_forwarded_tcpip(const std::shared_ptr<ForwardingState>& state,
                            const client::AcceptChannel& accept, std::string_view connected_address,
                            std::uint32_t connected_port) {
    auto grant = state->match_tcpip(connected_address, connected_port);
    if (!grant) {
        QLOG_WARN(kLogTarget,
                  "The server forwarded a connection for {}:{}, which Quorv did not ask for; refused",
                  connected_address, connected_port);
        return;
    }
    ForwardingOptions options = state->options_snapshot();
    auto channel = accept();
    if (!channel) return;
    auto executor = executor_of(*channel);
    spawn_task(executor, serve_forwarded_tcpip(std::move(channel), grant->target, std::move(options)));
}

void handle_x11_channel(const std::shared_ptr<ForwardingState>& state, const X11ChannelHandler& relay,
                        const client::AcceptChannel& accept) {
    auto record = state->x11_record_snapshot();
    if (!record || !relay) {
        QLOG_WARN(kLogTarget, "The server opened an X11 channel, but X11 forwarding is off; refused");
        return;
    }
    const IdleLimit idle = channel_idle_timeout(state->options_snapshot().channel_timeouts, "x11-connection");
    auto channel = accept();
    if (!channel) return;
    relay(std::move(channel), std::move(record), idle);
}

void handle_agent_channel(const std::shared_ptr<ForwardingState>& state,
                          const client::AcceptChannel& accept) {
    ForwardingOptions options = state->options_snapshot();
    if (std::holds_alternative<sshconf::AgentOff>(options.agent)) {
        QLOG_WARN(kLogTarget, "The server opened an agent channel, but agent forwarding is off; refused");
        return;
    }
    const IdleLimit idle = channel_idle_timeout(options.channel_timeouts, "agent-connection");
    auto channel = accept();
    if (!channel) return;
    auto executor = executor_of(*channel);
    spawn_task(executor, forward_agent_channel(options.agent, std::move(channel), idle));
}

bool remote_open_permitted(const std::optional<std::vector<std::string>>& permit, std::string_view host,
                           std::uint16_t port) {
    if (!permit) return true;
    const std::string requested = lower_ascii(host);
    for (const std::string& entry : *permit) {
        if (equals_ignoring_case(entry, "none")) continue;
        if (equals_ignoring_case(entry, "any")) return true;
        std::string_view host_pattern = entry;
        std::string_view port_pattern = "*";
        if (auto colon = entry.rfind(':'); colon != std::string::npos) {
            host_pattern = std::string_view(entry).substr(0, colon);
            port_pattern = std::string_view(entry).substr(colon + 1);
            while (!host_pattern.empty() && host_pattern.front() == '[') host_pattern.remove_prefix(1);
            while (!host_pattern.empty() && host_pattern.back() == ']') host_pattern.remove_suffix(1);
        }
        if (!sshconf::match_wildcard(requested, lower_ascii(host_pattern))) continue;
        auto ports = read_port_pattern(port_pattern);
        if (!ports) continue;
        if (!*ports || **ports == port) return true;
    }
    return false;
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> connect_forward_target(ForwardTarget target) {
    auto executor = co_await asio::this_coro::executor;
    if (const auto* path = std::get_if<sshconf::SocketPath>(&target)) {
        asio::local::stream_protocol::socket socket(executor);
        auto [ec] = co_await socket.async_connect(asio::local::stream_protocol::endpoint(path->path),
                                                  runtime::kUseTuple);
        if (ec) co_return make_error(Errc::io, ec.message());
        co_return unix_stream(std::move(socket));
    }
    const auto* tcp = std::get_if<sshconf::TcpTarget>(&target);
    if (tcp == nullptr) co_return make_error(Errc::invalid_argument, "a dynamic forward has no fixed target");
    const std::string host = tcp->host.empty() ? std::string("localhost") : tcp->host;
    asio::ip::tcp::resolver resolver(executor);
    auto [rec, endpoints] =
        co_await resolver.async_resolve(host, std::to_string(tcp->port), runtime::kUseTuple);
    if (rec) co_return make_error(Errc::io, rec.message());
    asio::ip::tcp::socket socket(executor);
    auto [cec, endpoint] = co_await asio::async_connect(socket, endpoints, runtime::kUseTuple);
    if (cec) co_return make_error(Errc::io, cec.message());
    co_return tcp_stream(std::move(socket));
}

}  // namespace quorv::ssh::forwarding
