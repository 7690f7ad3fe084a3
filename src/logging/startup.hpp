// Start-up of logging: the log folder and its files, and the two outputs (console, then
// "quorv.log") of the process-wide subscriber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "logging/subscriber.hpp"

namespace quorv::logging {

inline constexpr const char* kLogFileName = "quorv.log";
inline constexpr const char* kPreviousLogFileName = "quorv.1.log";
inline constexpr const char* kPurgedFlagName = ".secrets-purged";
// "quorv.log" is moved aside when it is strictly larger than this: at start-up, and while the
// process runs before the next line is written.
inline constexpr std::uintmax_t kRotateThreshold = 0x500000;
// How many earlier generations are kept beside "quorv.log" ("quorv.1.log").
inline constexpr std::size_t kPreviousLogFiles = 1;

// <data_dir>/logs
std::filesystem::path log_dir(const std::filesystem::path& data_dir);

// Prepares the log folder and opens "quorv.log" for appending: creates <data_dir>/logs,
// performs the one-time purge of old log files (flag ".secrets-purged"), rotates a log larger
// than kRotateThreshold to "quorv.1.log", and opens the file, which rotates the same way while it
// is written. Null when the folder cannot be created or the file cannot be opened; nothing is
// reported in either case.
std::unique_ptr<FileSink> prepare_log_file(const std::filesystem::path& data_dir);

// The environment that shapes the outputs: the filter directives (QUORV_LOG), NO_COLOR, and
// whether the console is a terminal (a pipe or a file gets plain lines).
struct LogEnvironment {
    std::optional<std::string> filter;
    std::optional<std::string> no_color;
    bool console_is_terminal = true;

    static LogEnvironment from_process();
    // Coloured console on a terminal, unless NO_COLOR is set to a non-empty value.
    bool console_coloured() const { return console_is_terminal && (!no_color || no_color->empty()); }
};

// The start-up subscriber: `console` with its filter, then the prepared log file (when it
// could be opened) with a second filter built from the same directives, never coloured.
std::shared_ptr<Subscriber> build_startup_subscriber(const std::filesystem::path& data_dir,
                                                     const LogEnvironment& env,
                                                     std::unique_ptr<LineSink> console);

// The whole start-up sequence with stdout as the console and the process environment, then
// installs the result as the process-wide subscriber (a second call is a fatal stop).
void init_logging(const std::filesystem::path& data_dir);

}  // namespace quorv::logging
