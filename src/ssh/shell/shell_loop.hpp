// The interactive shell loop of one SSH terminal: from the open session channel to the end of the
// session. The channel's bytes come and go through a ShellTransport (output, typed bytes, window
// changes, the end of the output) under a stream::PumpedConnection; the loop is the session beside
// it, using the connection's interface. It streams the remote output as "ssh-data-<id>" events
// (one per piece, through the stream layer's flow window: while the viewing page has about
// 512 KiB unacknowledged the channel is not asked for output, so the SSH window holds the server),
// ends with "ssh-exit-<id>" (the exit status number when the server reported one, then always
// null), and takes keystrokes, resizes, Ready and Close from the session's input queue. Around
// the stream it applies the escape sequences, hides the shell-integration handshake, enforces
// ChannelTimeout, paces keystrokes under ObscureKeystrokeTiming, and shows LocalCommand's output
// and the lines of the connection log.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/session_log/session_log.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/shell/shell_transport.hpp"
#include "ssh/shell/terminal_starter.hpp"
#include "ssh/shellio/command_line.hpp"
#include "ssh/shellio/shell_init.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "stream/flow_window.hpp"
#include "stream/page_flow.hpp"

namespace quorv::runtime {
class Runtime;
}

namespace quorv::ssh::shell {

// Output held while the front end is not ready yet; at this size it is let go without Ready.
inline constexpr std::size_t kHoldBackLimit = 2u * 1024u * 1024u;

struct ShellLoopInputs {
    std::unique_ptr<ShellChannel> channel;
    std::string connection_id;
    control::SshCommandReceiver input;
    stream::OutputSink output;                    // "ssh-data-<id>"
    EventSink events;                             // "ssh-exit-<id>"
    std::shared_ptr<stream::PageFlow> page_flow;  // null: the window is not registered
    stream::FlowOptions flow{};                   // the window (its clock is set from `clock`)
    std::optional<shellio::PendingShellInit> shell_init;
    std::optional<session_log::SessionLog> session_log;
    std::shared_ptr<const sshconf::SessionChannelOptions> options;  // null: none configured
    bool pty = false;
    std::string label;                       // "host:port"
    std::vector<std::string> forward_lines;  // reports of the forwards started with the session
    std::shared_ptr<log::ConnectionLog> connection_log;
    const runtime::Clock* clock = nullptr;  // null: the machine's
    runtime::Runtime* runtime = nullptr;    // LocalCommand's blocking pool; null: the caller's
    OutputMirror mirror;
    shellio::ForwardCommands* forwards = nullptr;  // null: the connection has no forwarding state
    std::shared_ptr<shellio::ForwardCommands> forward_commands;  // owns `forwards` when set
    // The output's flow window and its entry in `page_flow`, made by prepare_shell_window.
    std::shared_ptr<stream::FlowWindow> window;
    stream::PageFlow::Registration registration;
};

// Makes the output's flow window and registers it with the page flow. Call it before the loop is
// started elsewhere: a page that asks to watch the output as soon as the connection is listed must
// find the stream, or its acknowledgements would pace nothing. Does nothing when already made.
void prepare_shell_window(ShellLoopInputs& inputs);

// Runs the session to its end (preparing the window when the caller did not). Run it on a strand
// (or a single-threaded executor).
boost::asio::awaitable<void> run_shell_loop(ShellLoopInputs inputs);

}  // namespace quorv::ssh::shell
