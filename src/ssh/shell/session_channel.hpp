// The session channel of an SSH terminal and the requests it is opened with, in their fixed
// order: terminal (PTY), the colour variable, agent forwarding, X11, the configured environment,
// and last the shell, a command or a subsystem. Every request goes out without asking for a
// reply: a server that refuses one is not noticed here; only a request that cannot be handed to
// the connection (the channel or the connection gone) fails, with the texts below.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/client.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::shell {

inline constexpr std::string_view kTerminalType = "xterm-256color";

// The X11 forwarding set-up of a connection: what "x11-req" carries.
struct X11Setup {
    std::string protocol;
    std::vector<std::uint8_t> cookie;  // the fake cookie, sent as lower-case hexadecimal
    std::uint32_t screen = 0;
};

// The connection's X11 set-up for this channel (none: no X11 request). An empty function means the
// connection has no forwarding state, so no set-up exists at all.
using X11Source = std::function<std::optional<X11Setup>()>;

// The requests of one session channel, in the form the sequence sends them. Each returns the SSH
// layer's own failure text (no prefix).
class SessionRequests {
  public:
    virtual ~SessionRequests() = default;
    virtual boost::asio::awaitable<Status> open() = 0;
    virtual boost::asio::awaitable<Status> pty(std::uint32_t cols, std::uint32_t rows) = 0;
    virtual boost::asio::awaitable<Status> env(std::string name, std::string value) = 0;
    virtual boost::asio::awaitable<Status> agent_forwarding() = 0;
    virtual boost::asio::awaitable<Status> x11(X11Setup setup) = 0;
    virtual boost::asio::awaitable<Status> subsystem(std::string name) = 0;
    virtual boost::asio::awaitable<Status> exec(std::string command) = 0;
    virtual boost::asio::awaitable<Status> shell() = 0;
    // Drops the opened channel (after a failure).
    virtual void release() = 0;
};

struct RequestOutcome {
    bool channel = false;  // false only for SessionType none
    bool pty = false;
};

// The sequence over `requests`. `channel_options` null: plain mode (PTY always, COLORTERM, the
// login-shell command or "shell"); otherwise the options shape it. Errors are
// SshError::channel_error values carrying "Failed to open session: {}", "PTY request failed: {}",
// "Agent forwarding request failed: {}", "Subsystem request failed: {}", "Command failed: {}",
// "Shell exec failed: {}", "Shell request failed: {}" or
// "SessionType subsystem needs RemoteCommand to name the subsystem"; the channel is released first.
boost::asio::awaitable<Result<RequestOutcome>> send_session_requests(
    SessionRequests& requests, std::shared_ptr<const sshconf::SessionChannelOptions> channel_options,
    std::uint16_t cols, std::uint16_t rows, std::optional<std::string> shell, X11Source x11 = {});

struct SessionChannel {
    std::unique_ptr<client::Channel> channel;  // null for SessionType none
    bool pty = false;
};

// Opens the terminal's session channel on `connection` with the requests of `options`
// (its `session_channel`: plain mode when absent).
boost::asio::awaitable<Result<SessionChannel>> request_session_channel_options(
    client::Client& connection, const sshconf::SessionOptions& options, std::uint16_t cols,
    std::uint16_t rows, std::optional<std::string> shell, X11Source x11 = {});

}  // namespace quorv::ssh::shell
