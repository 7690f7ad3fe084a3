// The terminal's starter for the connect flow.
#include "ssh/shell/terminal_starter.hpp"

#include "ssh/forwarding/server_channels.hpp"
#include "ssh/forwarding/x11_display.hpp"
#include "ssh/shell/session_channel.hpp"
#include "ssh/shell/session_start.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

TerminalStarter::TerminalStarter(ShellEnv env) : env_(std::move(env)) {}

asio::awaitable<Result<connect::OpenedChannel>> TerminalStarter::open(
    client::Client& connection, const sshconf::SessionOptions& options, std::uint16_t cols,
    std::uint16_t rows, const std::optional<std::string>& shell) {
    // The connection takes the channels the server opens for its forwards from now on.
    std::shared_ptr<forwarding::ForwardingState> state = forwarding::forwarding_state_of(connection);
    if (options.forwarding && !state)
        state = forwarding::attach_forwarding(connection, *options.forwarding, env_.server_channels);
    // The connection's X11 display, prepared once; each session announces it with "x11-req".
    X11Source x11;
    if (state) {
        auto prepare = forwarding::prepare_x11_display(state);
        std::shared_ptr<const x11::X11Record> record = co_await std::move(prepare);
        if (record)
            x11 = [record] {
                return std::optional<X11Setup>(
                    X11Setup{record->auth_protocol, record->fake_cookie, record->screen});
            };
    }
    auto opened =
        co_await request_session_channel_options(connection, options, cols, rows, shell, std::move(x11));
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
