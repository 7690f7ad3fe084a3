/*
 * Walks the text once, counting only the characters it keeps, and stops at the first one beyond
 * the limit.
 */
#include "text/shorten.hpp"

#include "text/utf8.hpp"

namespace quorv::text {

namespace {

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string clean_and_shorten(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(text.size());
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = code_point_at(text, pos);
        const std::string_view bytes = text.substr(pos, cp.length);
        pos += cp.length;
        if (is_control(cp.value)) continue;
        // Tested only when another visible character has come, so with limit 3 "abc" stays whole,
        // even with control characters after it, while "abcd" becomes "abc…".
        if (chars == limit) {
            out.append("\xE2\x80\xA6");
            return out;
        }
        if (cp.length == 1 && cp.value == U'\uFFFD') {
            append_utf8(out, cp.value);  // an invalid byte shows as the replacement character
        } else {
            out.append(bytes);
        }
        ++chars;
    }
    return out;
}

}  // namespace quorv::text
