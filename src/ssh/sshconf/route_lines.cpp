/*
 * Picks the ProxyCommand, ProxyJump and HostName lines out of a session's options; lines that do
 * not lex are skipped.
 */
#include "ssh/sshconf/route_lines.hpp"

#include "ssh/sshconf/config_lex.hpp"

namespace quorv::ssh::sshconf {

std::vector<RouteLine> route_option_lines(const std::vector<std::string>& lines) {
    std::vector<RouteLine> out;
    for (const std::string& line : lines) {
        const auto lexed = lex_config_line(line);
        if (!lexed) continue;
        // The keyword is lower-cased in a copy for comparison, so the result keeps its spelling.
        std::string lower(lexed->keyword);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower == "proxycommand" || lower == "proxyjump" || lower == "hostname")
            out.push_back(RouteLine{std::string(lexed->keyword), std::string(lexed->rest)});
    }
    return out;
}

}  // namespace quorv::ssh::sshconf
