#include "toolchain/tool_text.hpp"

#include "text/utf8.hpp"

namespace quorv::toolchain {

std::string_view first_line(std::string_view text) noexcept {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return text;
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view last_word(std::string_view line) noexcept {
    line = trimmed(line);
    const std::size_t space = line.find_last_of(" \t\r\n\f\v");
    return space == std::string_view::npos ? line : line.substr(space + 1);
}

std::string_view trimmed(std::string_view text) noexcept {
    return text::trim_white_space(text);
}

}  // namespace quorv::toolchain
