// What an interactive connection forwards, from the resolved OpenSSH options: port forwards, agent,
// X11 and the tunnel device, each weakening waiting for the user's acceptance and each program for
// the user's approval.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ssh/sshconf/channel_options.hpp"
#include "ssh/sshconf/connection_options.hpp"
#include "ssh/sshconf/environment.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/resolve.hpp"

namespace quorv::ssh::sshconf {

struct X11Settings {
    std::optional<std::string> display;  // DISPLAY of this process
    bool trusted = false;
    std::uint64_t timeout_seconds = 1200;
    bool no_timeout = false;  // ForwardX11Timeout below one second
    std::string xauth_path;

    bool operator==(const X11Settings&) const = default;
};

struct AgentOff {
    bool operator==(const AgentOff&) const = default;
};
struct AgentDefault {
    bool operator==(const AgentDefault&) const = default;
};
// off; the agent SSH_AUTH_SOCK names; or the agent the ForwardAgent value names.
using AgentForward = std::variant<AgentOff, AgentDefault, std::string>;

struct ForwardingSettings {
    std::vector<Forward> local_forwards;  // LocalForward and DynamicForward
    std::vector<Forward> remote_forwards;
    std::optional<std::vector<std::string>> permit_remote_open;  // none: no restriction
    std::vector<ChannelTimeout> channel_timeouts;
    std::optional<X11Settings> x11;
    AgentForward agent = AgentOff{};
    std::optional<TunnelRequest> tunnel;
    std::uint32_t stream_local_bind_mask = 0177;
    bool gateway_ports = false;
    bool exit_on_forward_failure = false;
    bool stream_local_bind_unlink = false;

    bool operator==(const ForwardingSettings&) const = default;
};

// The xauth program used when XAuthLocation is unset or not approved.
inline constexpr std::string_view default_xauth_path = "/usr/bin/xauth";

// Logs each refused weakening or program at warning level as it goes.
ForwardingSettings build_forwarding_settings(const ResolvedHostConfig& resolved,
                                             const ConnectionOptions& transport,
                                             const std::vector<std::string>& approved_commands,
                                             const Environment& env = process_environment());

// The session channel's LocalCommand: only with PermitLocalCommand "yes" and the exact command
// text approved.
std::optional<std::string> approved_local_command(const ResolvedConfig& options,
                                                  const std::vector<std::string>& approved_commands);

// "SendEnv" and the SendEnv patterns joined by single spaces; the text that accepts them.
std::string send_env_weakening_text(const std::vector<std::string>& patterns);

// The names of this process's variables that the patterns select, sorted; empty without patterns.
std::vector<std::string> send_env_names(const std::vector<std::string>& patterns,
                                        const Environment& env = process_environment());

// The octal bind mask: the leading octal digits of the value; 0177 when there are none, on
// overflow, or when unset.
std::uint32_t parse_stream_local_bind_mask(std::optional<std::string_view> value);

// ForwardX11Timeout: (seconds, no time-out flag).
std::pair<std::uint64_t, bool> parse_x11_timeout(std::optional<std::string_view> value);

}  // namespace quorv::ssh::sshconf
