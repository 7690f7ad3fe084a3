// Small text steps of the channel's request handling: percent-decoding of paths and query
// parameters, and trimming of header items.
#pragma once

#include <string>
#include <string_view>

namespace quorv::shell {

// Whether a '+' stands for a space (query parameters) or for itself (paths).
enum class PlusSign { literal, space };

inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; a malformed escape is kept as it stands.
inline std::string percent_decode(std::string_view in, PlusSign plus = PlusSign::literal) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+' && plus == PlusSign::space) {
            out.push_back(' ');
            continue;
        }
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_digit_value(in[i + 1]), lo = hex_digit_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

// Without leading and trailing spaces and tabs.
inline std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace quorv::shell
