/*
 * Settles how many lines of a file to show and cuts them from the end of its text.
 */
#include "k8s/file_text.hpp"

#include <algorithm>

namespace quorv::k8s {

std::uint32_t file_line_count(std::optional<std::uint32_t> lines) {
    return lines ? std::min(*lines, kMaxFileLines) : kDefaultFileLines;
}

std::string last_lines(std::string_view text, std::uint32_t count) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::size_t from = text.size();
    std::size_t start = 0;
    bool found_all = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        // At from == 0 the subtraction would wrap round and the search would begin again at the
        // end of the text.
        const std::size_t lf = from == 0 ? std::string_view::npos : text.rfind('\n', from - 1);
        if (lf == std::string_view::npos) {
            found_all = false;
            break;
        }
        start = lf;
        from = lf;
    }
    if (count == 0) return {};
    // With "a\nb\nc" and 2, start stops at the line feed before b.
    std::string_view part = found_all ? text.substr(start) : text;
    while (!part.empty() && part.front() == '\n') part.remove_prefix(1);
    if (part.empty()) return {};
    return std::string(part) + "\n";
}

}  // namespace quorv::k8s
