// The problem report: the recent application log with personal details masked, written next
// to the log as "quorv-report.log", with the recent warnings and errors and a few facts about
// the system. Also `last_lines`, the tail of a byte buffer, used by the file views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::report {

// One value to hide and the word that replaces it, written in brackets ("host" → "[host]").
struct Private {
    std::string text;
    std::string label;
};

struct ProblemReport {
    std::string path;
    std::string log;
    std::string version;
    std::string os;
    std::optional<std::string> desktop;
    std::vector<std::string> problems;
};

inline constexpr std::size_t kLogTailBytes = 409'600;
inline constexpr std::size_t kMaxProblems = 15;
inline constexpr std::size_t kMaxProblemChars = 400;
inline constexpr const char* kReportFileName = "quorv-report.log";

// The part of the log the report keeps: all of a text of at most 400 KiB; otherwise its last
// 400 KiB from the next character boundary, without the partial first line when there is a
// line feed in it.
std::string_view keep_log_tail(std::string_view text);

// The five masking passes: the home folder (four spellings) → "~", the named values → "[label]",
// e-mail addresses → "[user]@[host]", IPv4 and IPv6 addresses → "[ip]".
std::string redact_report_text(std::string_view text, const std::optional<std::string>& home,
                               const std::vector<Private>& values);

// At most 15 lines holding " WARN " or " ERROR ", the latest ones, oldest first, each cut to
// 400 characters.
std::vector<std::string> collect_problems(std::string_view masked);

// Builds and writes the report for the data directory's logs. `values` are the front end's
// values to hide; the user's name is added from USERNAME, USER or LOGNAME.
Result<ProblemReport> prepare_report(const std::filesystem::path& data_dir, std::vector<Private> values);

// Shows "quorv-report.log" selected in the desktop's file manager.
Status reveal_problem_report(const std::filesystem::path& data_dir);

// The last `count` lines of `bytes` (decoded with U+FFFD for bad sequences), without the line
// feeds at the end.
std::string last_lines(std::span<const std::uint8_t> bytes, std::size_t count);

// The report as JSON text, members in the record's order.
std::string to_json(const ProblemReport& report);

}  // namespace quorv::report
