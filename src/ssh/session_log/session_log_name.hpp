// Where a terminal's session log goes and how its file starts: the folder, the name template
// with its tokens, the checks on both, and the header line.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::session_log {

enum class SessionLogMode { printable, all };

// The log settings the front end sends with a connection ("sessionLog").
struct SessionLogConfig {
    SessionLogMode mode = SessionLogMode::printable;
    std::string name;    // file-name template; blank gives the default template
    std::string folder;  // blank gives session_log_folder()
    bool append = true;
    bool header = true;
};

inline constexpr std::string_view kDefaultLogNameTemplate = "&H-&Y&M&D-&T.log";

// "printable" or "all"; anything else is an invalid-input error naming the two.
Result<SessionLogMode> parse_session_log_mode(std::string_view text);

// The default folder, the one the settings show: "Quorv Logs" in the user's Documents folder;
// the data directory's "logs" folder when there is none.
std::filesystem::path session_log_folder();

// The character itself, or '.' for characters a file name cannot hold (< > : " / \ | ? *) and
// for control characters (U+0000..U+001F, U+007F..U+009F).
char32_t sanitize_log_name_char(char32_t c) noexcept;

// The template with its tokens (&H host, &P port, &Y &M &D date, &T time, && ampersand; case-blind)
// replaced. Only what tokens produce is sanitised; the template's own characters are kept.
std::string expand_log_name(std::string_view name_template, std::string_view host, std::uint16_t port,
                            const std::tm& local_time);

// The full path of the log file, or an invalid-input error with the user's sentence.
Result<std::filesystem::path> session_log_path(const SessionLogConfig& config, std::string_view host,
                                               std::uint16_t port, const std::tm& local_time);

// "=~=~...= Quorv log YYYY.MM.DD HH:MM:SS =~=~...=" and CR LF.
std::string session_log_header(const std::tm& local_time);

// The local wall-clock time now.
std::tm local_time_now();

}  // namespace quorv::ssh::session_log
