// The escape command line's interpreter (~C): -L, -R and -D request a local, remote or dynamic
// forward, -KL/-KD and -KR cancel one by its port, "?" and "-h" show the help. The forwards themselves
// live in the connection's forwarding state, reached through `ForwardCommands`.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ssh/sshconf/forward_spec.hpp"

namespace quorv::ssh::shellio {

using sshconf::DynamicTarget;
using sshconf::Forward;
using sshconf::SocketPath;
using sshconf::TcpListen;
using sshconf::TcpTarget;

// The answer when the connection has no forwarding state and none can be made.
inline constexpr std::string_view kForwardingUnavailable =
    "Port forwarding is not available in this build yet.";

// The connection's forwarding state as the command line uses it. The answers of the request
// operations are the forwarding layer's own success or error texts.
class ForwardCommands {
  public:
    virtual ~ForwardCommands() = default;

    // -L: a local forward of a parsed non-dynamic, non-remote forward argument.
    virtual boost::asio::awaitable<Result<std::string>> request_local(Forward spec) = 0;
    // -D: a SOCKS listener of a parsed dynamic, non-remote forward argument.
    virtual boost::asio::awaitable<Result<std::string>> request_dynamic(Forward spec) = 0;
    // -R: a remote forward (its target is `DynamicTarget` for a SOCKS forward on the server side).
    virtual boost::asio::awaitable<Result<std::string>> request_remote(Forward spec) = 0;

    // -KL and -KD: stops and removes every local or dynamic forward listening on `port` (socket
    // listeners excepted); true when at least one was removed.
    virtual boost::asio::awaitable<bool> cancel_local(std::uint16_t port) = 0;

    enum class RemoteCancel : std::uint8_t { cancelled, not_found };
    // -KR: removes the first remote forward on `port` from the registry and asks the server to
    // cancel it; the error is the SSH library's text (the entry stays removed all the same).
    virtual boost::asio::awaitable<Result<RemoteCancel>> cancel_remote(std::uint16_t port) = 0;

    // The lines of the connection list: "local {}" per local or dynamic forward, then
    // "remote {} -> {}" per remote forward.
    virtual boost::asio::awaitable<std::vector<std::string>> forward_lines() = 0;
};

// The answer to one command line, ready to show ("...\r\n"), or empty for a blank line. `forwards`
// null: the connection has no forwarding state; forwarding commands answer kForwardingUnavailable.
boost::asio::awaitable<std::string> run_command_line(std::string text, ForwardCommands* forwards);

// The help shown for "?" and "-h".
std::string_view command_line_help();

// The port of a cancel command: the text after the last colon (all of it when there is none), one
// leading "+" allowed, 0 to 65535.
std::optional<std::uint16_t> parse_cancel_port(std::string_view spec);

// Whether "-R spec" asks for a SOCKS forward on the server: at most one colon and no slash.
bool remote_forward_is_dynamic(std::string_view spec);

// What E followed by "#" shows: the session (label "host:port") as #0, then the forward lines.
std::string list_connections_text(std::string_view label, const std::vector<std::string>& forward_lines);

}  // namespace quorv::ssh::shellio
