// The SSH terminal's starter: the session channel's requests (terminal, environment, agent, the
// shell, a command or a subsystem) and the running session on it (the shell loop with its input
// queue, shell integration, session log and the forward-only session of SessionType none).
// The connect flow calls it through connect::SessionChannelStarter and flow::SessionStarter.
#pragma once

#include "ssh/forwarding/server_channels.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/event.hpp"
#include "runtime/clock.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/flow/session_starter.hpp"
#include "stream/output.hpp"
#include "stream/page_flow.hpp"

namespace quorv::runtime {
class Runtime;
}
namespace quorv::ssh::log {
class ConnectionLog;
}

namespace quorv::ssh::shell {

// Sends the terminal's declared events (ssh/events.hpp: "ssh-exit-<id>", "ssh-log-error"). Fails
// when one cannot be delivered.
using EventSink = records::EventSink;

// Hands a copy of a piece of terminal text to a shared-session scrollback (connection id, text).
// Called from the session's task; it must not wait.
using OutputMirror = std::function<void(std::string_view connection_id, std::string_view text)>;

// What the terminal sessions need from the application.
struct ShellEnv {
    // Runs the session tasks (a strand is made on it per session).
    boost::asio::any_io_executor executor;
    // Whose blocking pool runs LocalCommand; null: the runtime whose worker runs the session.
    runtime::Runtime* runtime = nullptr;
    // "ssh-data-<id>": one event per piece of terminal text, the text as a JSON string.
    stream::OutputSink output;
    // "ssh-exit-<id>" and "ssh-log-error".
    EventSink events;
    // Where each session registers its flow window under "ssh-data-<id>" (the page acknowledges
    // the pieces it has written). Null: the output is not held for any page.
    std::shared_ptr<stream::PageFlow> page_flow;
    // The connection's log (the one the connect wrote to): its lines are shown in the terminal
    // while the session runs. Null: none.
    std::shared_ptr<log::ConnectionLog> connection_log;
    // Times activity, the shell-integration handshake and keystroke timing; null: the machine's.
    const runtime::Clock* clock = nullptr;
    // Shared-session scrollback of the terminal text; empty: there is no shared-session server.
    OutputMirror mirror;
    // Where the connections' X11 channels go (the X11 relay); empty: they are refused.
    forwarding::ServerChannelHooks server_channels;
};

class TerminalStarter final : public connect::SessionChannelStarter, public flow::SessionStarter {
  public:
    explicit TerminalStarter(ShellEnv env);

    // The session channel with its requests sent (plain mode without the options' channel
    // options, options mode with them). The channel is null for SessionType none. Errors are
    // SshError::channel_error values ("Failed to open session: {}", "PTY request failed: {}", ...).
    boost::asio::awaitable<Result<connect::OpenedChannel>> open(
        client::Client& connection, const sshconf::SessionOptions& options, std::uint16_t cols,
        std::uint16_t rows, const std::optional<std::string>& shell) override;

    // Shell integration (now or deferred), the session log, the input queue and the session task
    // (the shell loop, or the forward-only session without a channel). The record's session part
    // holds the input queue's sender (see command_sender).
    boost::asio::awaitable<Result<flow::LiveSession>> start(flow::SessionStart start) override;

    const ShellEnv& env() const { return env_; }

  private:
    ShellEnv env_;
};

// The input queue's sender of a session started by a TerminalStarter (ssh_send, ssh_resize,
// ssh_ready and ssh_disconnect push into it). A record that is not such a session gives a sender
// that is closed (every send returns false).
control::SshCommandSender command_sender(const flow::LiveSession& session);

}  // namespace quorv::ssh::shell
