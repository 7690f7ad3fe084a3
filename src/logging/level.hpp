// Log levels and their names.
#pragma once

#include <optional>
#include <string_view>

namespace quorv::logging {

// Most to least severe. The numeric value grows with verbosity.
enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The most verbose level a filter admits; Off admits nothing.
enum class LevelFilter : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr bool admits(LevelFilter filter, Level level) noexcept {
    return static_cast<int>(level) <= static_cast<int>(filter);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level) noexcept;

// Reads "off", "error", "warn", "info", "debug" or "trace" (any case).
std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept;

}  // namespace quorv::logging
