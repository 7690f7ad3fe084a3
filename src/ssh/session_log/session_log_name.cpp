/*
 * Turns the log settings into the full path of a log file and formats the header line that opens
 * it. session_log_path does the main work: it trims the settings, fills in defaults, lets
 * expand_log_name replace the tokens and only then validates, so the values behind the tokens are
 * checked together with the template. Those values pass through append_sanitized and so cannot add
 * folder levels, while separators written in the template can. The time is a parameter throughout,
 * which lets a caller build name and header from one clock reading.
 */
#include "ssh/session_log/session_log_name.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "core/paths.hpp"
#include "platform/known_folders.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::session_log {
namespace {

// Works on whole code points, because the control range U+0080..U+009F overlaps UTF-8 continuation
// bytes: "À" is C3 80, and a bytewise check would replace its second byte.
void append_sanitized(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        auto cp = text::code_point_at(value, i);
        text::append_utf8(out, sanitize_log_name_char(cp.value));
        i += cp.length;
    }
}

Error invalid(std::string message) {
    return make_error(Errc::invalid_argument, std::move(message));
}

}  // namespace

// The match is exact, so "Printable" or an empty text ends in the error.
Result<SessionLogMode> parse_session_log_mode(std::string_view text) {
    if (text == "printable") return SessionLogMode::printable;
    if (text == "all") return SessionLogMode::all;
    return invalid(fmt::format("unknown session log mode \"{}\", expected \"printable\" or \"all\"", text));
}

std::filesystem::path session_log_folder() {
    return platform::session_log_folder(app_data_dir());
}

char32_t sanitize_log_name_char(char32_t c) noexcept {
    switch (c) {
        case U'<':
        case U'>':
        case U':':
        case U'"':
        case U'/':
        case U'\\':
        case U'|':
        case U'?':
        case U'*':
            return U'.';
        default:
            break;
    }
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return U'.';
    return c;
}

// With host "::1" and port 22, "&H-&P.log" gives "..1-22.log". Values are appended after
// replacement and never scanned again, so an ampersand in the host starts no token.
std::string expand_log_name(std::string_view name_template, std::string_view host, std::uint16_t port,
                            const std::tm& t) {
    std::string out;
    for (std::size_t i = 0; i < name_template.size();) {
        // Bytewise copying cannot split a character: '&' is ASCII and does not occur inside a
        // multi-byte UTF-8 sequence.
        char c = name_template[i];
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= name_template.size()) break;  // a lone ampersand at the end is dropped
        auto next = text::code_point_at(name_template, i + 1);
        // Steps over the ampersand and the whole code point after it, for example 1 + 2 bytes for
        // "&é".
        i += 1 + next.length;
        char32_t key = next.value;
        if (key >= U'A' && key <= U'Z') key = key - U'A' + U'a';
        switch (key) {
            case U'h':
                append_sanitized(out, host);
                break;
            case U'p':
                append_sanitized(out, std::to_string(port));
                break;
            case U'y':
                append_sanitized(out, fmt::format("{:04}", t.tm_year + 1900));
                break;
            case U'm':
                append_sanitized(out, fmt::format("{:02}", t.tm_mon + 1));
                break;
            case U'd':
                append_sanitized(out, fmt::format("{:02}", t.tm_mday));
                break;
            case U't':
                append_sanitized(out, fmt::format("{:02}{:02}{:02}", t.tm_hour, t.tm_min, t.tm_sec));
                break;
            case U'&':
                append_sanitized(out, "&");
                break;
            default: {
                std::string token = "&";
                text::append_utf8(token, key);
                append_sanitized(out, token);
                break;
            }
        }
    }
    return out;
}

Result<std::filesystem::path> session_log_path(const SessionLogConfig& config, std::string_view host,
                                               std::uint16_t port, const std::tm& local_time) {
    std::string_view folder_text = text::trim_white_space(config.folder);
    std::filesystem::path folder =
        folder_text.empty() ? session_log_folder() : std::filesystem::path(folder_text);
    // A relative folder would depend on the process's working directory.
    if (!folder.is_absolute()) return invalid("the log folder must be a full path");

    std::string_view name_text = text::trim_white_space(config.name);
    if (name_text.empty()) name_text = kDefaultLogNameTemplate;
    std::string name = expand_log_name(name_text, host, port, local_time);
    // Both separators lead to subfolders, whichever the template was written with.
    for (char& c : name) {
        if (c == '\\') c = '/';
    }

    bool bad = false;
    if (!name.empty() && name.front() == '/') bad = true;
    // A drive prefix such as "C:x.log" has no leading slash, yet on Windows joining it could
    // replace the folder, so it is looked for by hand.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        bad = true;
    std::filesystem::path relative;
    std::size_t start = 0;
    bool first = true;
    while (!bad && start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string_view segment = std::string_view(name).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        // ".." is refused in any position since it would climb out of the folder, also when a
        // token made it: host "::" under "&H" becomes "..". A "." is refused here only as the
        // first segment, so "a/./b" passes.
        if (segment == ".." || (first && segment == ".")) bad = true;
        // Empty segments are skipped, so "a//b" gives the same path as "a/b".
        if (!segment.empty()) relative /= std::string(segment);
        first = false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (bad) return invalid("the log file name may not contain '..' or a full path");

    std::filesystem::path joined = folder / relative;
    // Catches names that lead to no file: "logs/" ends in a separator, "a/." has "." as its last
    // part, and a template of just "&" expands to nothing.
    if (name.empty() || name.back() == '/' || relative.empty() || !joined.has_filename() ||
        joined.filename() == "." || joined.filename() == "..")
        return invalid("the log file name is empty");
    return joined;
}

std::string session_log_header(const std::tm& t) {
    constexpr std::string_view run = "=~=~=~=~=~=~=~=~=~=~=~=";
    return fmt::format("{} Quorv log {:04}.{:02}.{:02} {:02}:{:02}:{:02} {}\r\n", run, t.tm_year + 1900,
                       t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, run);
}

std::tm local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    ::localtime_r(&now, &out);
    return out;
}

}  // namespace quorv::ssh::session_log
