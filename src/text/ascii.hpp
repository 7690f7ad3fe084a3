// ASCII-only case folding and white space, for protocol and configuration words (keywords, host patterns,
// hash names) whose comparison must not depend on the locale or on Unicode rules.
#pragma once

#include <string>
#include <string_view>

namespace quorv::text {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// White space as the C locale's isspace has it.
constexpr bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace quorv::text
