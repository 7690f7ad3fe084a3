/*
 * Copies a text into a log line one code point at a time and puts a printable escape in place of
 * what could break the line or steer the terminal. The limit counts bytes read from the text, not
 * bytes written, so escapes can make the output longer than `max_bytes`.
 */
#include "logging/line_text.hpp"

#include <fmt/format.h>

#include <iterator>

#include "text/utf8.hpp"

namespace quorv::logging {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the
// first byte does not start one.
std::size_t decode(std::string_view s, char32_t& cp) {
    const auto at = text::well_formed_code_point_at(s, 0);
    if (!at) return 0;
    cp = at->value;
    return at->length;
}

bool escaped_code_point(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, std::size_t max_bytes) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t n = decode(text.substr(pos), cp);
        // Tested before anything is written, so a character that would cross the limit is left out
        // whole: with a limit of 4 and a three-byte character at 2, the loop stops at 2.
        if (pos + (n == 0 ? 1 : n) > max_bytes) break;
        if (n == 0) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[pos]));
            pos += 1;
            continue;
        }
        if (n == 1 && (cp < 0x20 || cp == 0x7F) && cp != '\t') {
            if (cp == '\n') {
                out += "\\n";
            } else if (cp == '\r') {
                out += "\\r";
            } else {
                fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(cp));
            }
        } else if (escaped_code_point(cp)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:04x}}}", static_cast<unsigned>(cp));
        } else {
            out.append(text.substr(pos, n));
        }
        pos += n;
    }
    if (pos < text.size()) fmt::format_to(std::back_inserter(out), "…[{} more bytes]", text.size() - pos);
}

}  // namespace quorv::logging
