// Small readings of what tools print: the first line, its last word, ASCII white space trimmed.
#pragma once

#include <string_view>

namespace quorv::toolchain {

// What precedes the first LF, without a CR just before it; the whole text without an LF.
std::string_view first_line(std::string_view text) noexcept;
// The last word of `line` (words separated by white space); empty when it has none.
std::string_view last_word(std::string_view line) noexcept;
// `text` without white space at either end.
std::string_view trimmed(std::string_view text) noexcept;

}  // namespace quorv::toolchain
