// Log files inside a container: the shell script that finds them (files held open by the
// container's processes, then the usual log folders), the reading of what it prints, the check of
// paths a user gives, the classes of a failed exec, the follow command line, link targets, and the
// grouping of rotated files under their base file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/container_log_records.hpp"

namespace quorv::container {

// Run as "sh -c <script>" inside the container. Two lines: every file descriptor target of every
// process that is a regular file ("o size mtime path", first 200), then the files and links named
// like logs at most 3 levels below the usual log folders ("f ..." and "l ...", first 400).
extern const std::string_view kLogFileScanScript;

inline constexpr std::size_t kMaxFollowedFiles = 8;
inline constexpr std::size_t kMaxListedLogFiles = 200;

// The paths to follow: each trimmed of white space (blank ones skipped), absolute, at most 4096
// bytes, without control characters, repeats dropped; 1 to 8 of them, in first-seen order.
Result<std::vector<std::string>> check_file_paths(const std::vector<std::string>& paths);

enum class ExecFailure : std::uint8_t { not_running, missing_executable, other };

// What a failed exec's text (an engine refusal, or the command's own output) says.
ExecFailure classify_exec_error(std::string_view text);

// Why files cannot be listed, for an exec the engine refused with `error`: the advice to type a
// path when the container is not running, else the error itself.
std::string log_file_scan_refusal(std::string_view error);

// The files an exec of the scan found, from its output and exit code: the advice texts when the
// output says the container is not running or has no shell (also for exit code 126 or 127), else
// the listing; any other exit code alone is no failure.
Result<std::vector<records::LogFileEntry>> read_log_file_scan(std::string_view output,
                                                              std::optional<std::int64_t> exit_code);

// The scan script's output as entries: one per path (a path seen again only adds its "open" or
// "link" flag), open files first, then newer first, then by path; at most 200.
std::vector<records::LogFileEntry> parse_log_file_listing(std::string_view output);

// tail -n <lines> -F -- <paths...>
std::vector<std::string> tail_command(std::uint32_t lines, const std::vector<std::string>& paths);

// Where a link at `file_path` points: an absolute target as it is, else the target beside the link.
std::string resolve_link_target(std::string_view file_path, std::string_view target);

// A rotated file's base: the path without its rotation suffix ("." or "-", then a number of up to
// 6 digits, an 8-digit date, or a YYYY-MM-DD date, a date optionally with a time, then optionally
// .gz, .zst, .bz2 or .xz). Empty when the name carries no such suffix.
std::string rotated_base(std::string_view path);

// A file shown in a picker with the older files of its rotation folded under it.
struct LogFileGroup {
    records::LogFileEntry head;
    std::vector<records::LogFileEntry> older;  // newest first; empty for a file on its own
    bool operator==(const LogFileGroup&) const = default;
};

// Groups rotated files: files sharing a base form a group when there are two or more of them or
// the base file itself is listed; its head is the base file, else the newest member. Groups and
// single files keep the order in which their first file was listed.
std::vector<LogFileGroup> group_rotated_files(const std::vector<records::LogFileEntry>& files);

}  // namespace quorv::container
