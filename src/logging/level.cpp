/*
 * Maps levels to fixed upper-case names and reads filter names back from text without regard to
 * ASCII case.
 */
#include "logging/level.hpp"

#include <array>
#include <utility>

namespace quorv::logging {

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    // Reached only by a value outside the enumerators.
    return "TRACE";
}

namespace {

// Folds only `a`, so `b` must already be lower case: "WARN" matches "warn", but not the other way
// round. The folding covers ASCII letters alone and does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept {
    static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames{{
        {"off", LevelFilter::Off},
        {"error", LevelFilter::Error},
        {"warn", LevelFilter::Warn},
        {"info", LevelFilter::Info},
        {"debug", LevelFilter::Debug},
        {"trace", LevelFilter::Trace},
    }};
    // The whole text has to match, so an empty text or "info" with a space beside it gives
    // nullopt.
    for (const auto& [name, filter] : kNames)
        if (equals_ignoring_case(text, name)) return filter;
    return std::nullopt;
}

}  // namespace quorv::logging
