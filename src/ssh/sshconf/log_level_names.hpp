// The LogLevel option as a verbosity: the connection log of an SSH connection reads the stored
// option text with `parse_log_level` and uses INFO when the option is unset or not a level name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorv::ssh::sshconf {

// From least to most verbose.
enum class LogVerbosity : std::uint8_t {
    quiet = 0,
    fatal = 1,
    error = 2,
    info = 3,
    verbose = 4,
    debug1 = 5,
    debug2 = 6,
    debug3 = 7,
};

// QUIET, FATAL, ERROR, INFO, VERBOSE, DEBUG (= DEBUG1), DEBUG1, DEBUG2, DEBUG3, ignoring ASCII case,
// compared in full; none for anything else.
std::optional<LogVerbosity> parse_log_level(std::string_view text);

// The verbosity of a connection log: the level named by the option, else INFO.
LogVerbosity log_verbosity_or_info(std::optional<std::string_view> option);

}  // namespace quorv::ssh::sshconf
