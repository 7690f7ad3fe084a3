/*
 * Reduces the text of an os-release file or of uname output to a lower-case system name, or
 * nullopt when it holds none.
 */
#include "ipc/ssh/os_probe.hpp"

#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::ssh_cmd {

std::optional<std::string> os_from_release(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Matching at the line's start keeps out VERSION_ID= and ID_LIKE=.
        if (line.size() <= 2 || !line.starts_with("ID=")) continue;
        std::string_view value = text::trim_white_space(line.substr(3));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        // `ID="Debian"` gives debian; an empty value such as `ID=""` is skipped and the search
        // goes on with later lines.
        if (!value.empty()) return text::lower_case(value);
    }
    return std::nullopt;
}

// "Linux\n" gives linux; blank output gives nullopt.
std::optional<std::string> os_from_uname(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return text::lower_case(trimmed);
}

}  // namespace quorv::ipc::ssh_cmd
