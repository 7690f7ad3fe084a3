// The terminal's starter for the connect flow.
#include "ssh/shell/terminal_starter.hpp"

#include "ssh/forwarding/server_channels.hpp"
#include "ssh/shell/session_channel.hpp"
#include "ssh/shell/session_start.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

TerminalStarter::TerminalStarter(ShellEnv env) : env_(std::move(env)) {}

asio::awaitable<Result<connect::OpenedChannel>> TerminalStarter::open(
    client::Client& connection, const sshconf::SessionOptions& options, std::uint16_t cols,
    std::uint16_t rows, const std::optional<std::string>& shell) {
    // The connection takes the channels the server opens for its forwards from now on.
    if (options.forwarding && !forwarding::forwarding_state_of(connection))
        forwarding::attach_forwarding(connection, *options.forwarding, env_.server_channels);
    auto opened = co_await request_session_channel_options(connection, options, cols, rows, shell);
    if (!opened) co_return std::move(opened).error();
    co_return connect::OpenedChannel{std::move(opened->channel), opened->pty};
}

asio::awaitable<Result<flow::LiveSession>> TerminalStarter::start(flow::SessionStart start) {
    co_return co_await start_session(env_, std::move(start));
}

control::SshCommandSender command_sender(const flow::LiveSession& session) {
    if (auto shell = std::dynamic_pointer_cast<ShellSession>(session.session)) return shell->sender();
    return {};
}

}  // namespace quorv::ssh::shell
