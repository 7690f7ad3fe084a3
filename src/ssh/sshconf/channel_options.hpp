// What the terminal session's channel takes from the resolved OpenSSH options: environment,
// remote command, TTY and session type, escape character, channel time limits, keystroke timing;
// and the tunnel request and the X11 cookie text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ssh/sshconf/environment.hpp"
#include "ssh/sshconf/resolved_config.hpp"

namespace quorv::ssh::sshconf {

enum class SessionType : std::uint8_t { default_shell = 0, none = 1, subsystem = 2 };
enum class RequestTty : std::uint8_t { automatic = 0, yes = 1, no = 2, force = 3 };

struct ChannelTimeout {
    std::string type_pattern;                // a channel type pattern ("session", "x11", "*")
    std::chrono::duration<double> interval;  // seconds, never zero

    bool operator==(const ChannelTimeout&) const = default;
};

// The interval when ObscureKeystrokeTiming is unset or unreadable, in milliseconds.
inline constexpr std::uint32_t default_obscure_interval_ms = 20;

struct SessionChannelOptions {
    std::vector<EnvVar> env;  // SetEnv pairs, then the approved SendEnv variables SetEnv does not give
    std::optional<std::string> remote_command;
    bool forward_agent = false;  // set by the options builder when ForwardAgent is on and approved
    SessionType session_type = SessionType::default_shell;
    RequestTty request_tty = RequestTty::automatic;
    std::optional<std::uint8_t> escape_char = static_cast<std::uint8_t>('~');  // none: escapes off
    bool enable_escape_commandline = false;
    bool stdin_null = false;
    std::uint32_t obscure_keystroke_timing = default_obscure_interval_ms;  // milliseconds; 0 off
    std::vector<ChannelTimeout> channel_timeouts;
    std::optional<std::string> local_command;

    bool operator==(const SessionChannelOptions&) const = default;
};

SessionChannelOptions build_session_channel_options(const ResolvedConfig& config,
                                                    std::optional<std::string> approved_local_command,
                                                    bool send_env_approved,
                                                    const Environment& env = process_environment());

// Field readers, one per option (each takes the option's value as the configuration holds it).
std::optional<std::uint8_t> parse_escape_char(std::optional<std::string_view> value);
std::uint32_t parse_obscure_keystroke_timing(std::optional<std::string_view> value);
std::vector<ChannelTimeout> parse_channel_timeouts(std::span<const std::string> values);
SessionType parse_session_type(std::optional<std::string_view> value);
RequestTty parse_request_tty(std::optional<std::string_view> value);

enum class TunnelMode : std::uint8_t { point_to_point = 1, ethernet = 2 };

struct TunnelRequest {
    TunnelMode mode = TunnelMode::point_to_point;
    std::uint32_t local_unit = 0x7FFFFFFF;
    std::uint32_t remote_unit = 0x7FFFFFFF;

    bool operator==(const TunnelRequest&) const = default;
};

// Tunnel ("point-to-point" or "ethernet") and TunnelDevice ("local[:remote]"); none when there is
// no tunnel or a unit is unreadable.
std::optional<TunnelRequest> parse_tunnel_options(std::optional<std::string_view> tunnel,
                                                  std::optional<std::string_view> device);

// The X11 cookie as lower-case hexadecimal.
std::string x11_cookie_hex(std::span<const std::uint8_t> cookie);

}  // namespace quorv::ssh::sshconf
