#include "ssh/shellio/session_text.hpp"

#include "ssh/sshconf/value_parsers.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::shellio {

std::optional<std::string> login_shell_command(std::optional<std::string_view> override_shell) {
    if (!override_shell) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(*override_shell);
    if (trimmed.empty()) return std::nullopt;
    bool several_words = false;
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const auto cp = text::code_point_at(trimmed, pos);
        if (text::is_white_space(cp.value)) {
            several_words = true;  // trimmed: a word follows
            break;
        }
        pos += cp.length;
    }
    std::string command = "exec ";
    command.append(trimmed);
    if (!several_words) command.append(" -l");
    return command;
}

std::string local_command_text(std::string_view output) {
    std::string out;
    out.reserve(output.size() + output.size() / 16);
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\n') {
            if (!out.ends_with('\r')) out.push_back('\r');
            out.push_back('\n');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::chrono::nanoseconds> session_timeout(
    const std::vector<sshconf::ChannelTimeout>& timeouts) {
    for (const auto& entry : timeouts) {
        if (entry.type_pattern == "global" || sshconf::match_wildcard("session", entry.type_pattern)) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(entry.interval);
        }
    }
    return std::nullopt;
}

std::string channel_timeout_notice(std::chrono::nanoseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return "\r\nClosed after " + std::to_string(seconds) + "s without activity (ChannelTimeout).\r\n";
}

}  // namespace quorv::ssh::shellio
