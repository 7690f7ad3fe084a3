/*
 * Turns the text of a log level into a verbosity by upper-casing a copy and looking it up in a
 * fixed table, with INFO as the fallback for callers that need a level in any case.
 */
#include "ssh/sshconf/log_level_names.hpp"

#include <array>
#include <string>
#include <utility>

namespace quorv::ssh::sshconf {

std::optional<LogVerbosity> parse_log_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, LogVerbosity>, 9> names{{
        {"QUIET", LogVerbosity::quiet},
        {"FATAL", LogVerbosity::fatal},
        {"ERROR", LogVerbosity::error},
        {"INFO", LogVerbosity::info},
        {"VERBOSE", LogVerbosity::verbose},
        {"DEBUG", LogVerbosity::debug1},
        {"DEBUG1", LogVerbosity::debug1},
        {"DEBUG2", LogVerbosity::debug2},
        {"DEBUG3", LogVerbosity::debug3},
    }};
    std::string upper(text);
    for (char& c : upper) {
        // Only a to z change, whatever the locale: "Debug2" becomes "DEBUG2", while "INFO " with a
        // trailing space still matches nothing.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto& [name, level] : names) {
        if (upper == name) return level;
    }
    return std::nullopt;
}

LogVerbosity log_verbosity_or_info(std::optional<std::string_view> option) {
    if (!option) return LogVerbosity::info;
    return parse_log_level(*option).value_or(LogVerbosity::info);
}

}  // namespace quorv::ssh::sshconf
