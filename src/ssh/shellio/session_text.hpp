// Small rules of the terminal session: the login-shell command, LocalCommand output as terminal
// text, and the session's ChannelTimeout.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/channel_options.hpp"

namespace quorv::ssh::shellio {

// The login shell override as a command: trimmed of Unicode white space; "exec {} -l" for one word,
// "exec {}" for several; none when nothing is left.
std::optional<std::string> login_shell_command(std::optional<std::string_view> override_shell);

// LocalCommand output for the terminal: every line feed ends in exactly one CR LF.
std::string local_command_text(std::string_view output);

// The session's inactivity limit: the first entry whose type is exactly "global" or whose type
// pattern matches "session".
std::optional<std::chrono::nanoseconds> session_timeout(const std::vector<sshconf::ChannelTimeout>& timeouts);

// The terminal's notice when the limit closes the session (whole seconds).
std::string channel_timeout_notice(std::chrono::nanoseconds timeout);

}  // namespace quorv::ssh::shellio
