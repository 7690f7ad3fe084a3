/*
 * Converts between UTF-8 and UTF-16 one character at a time, leaving UTF-8 reading and writing to
 * the utf8 helpers. utf16_length and utf8_to_utf16 step through the text alike, so their counts
 * agree. Decoding goes the other way, joining surrogate pairs before writing UTF-8.
 */
#include "text/utf16.hpp"

#include "text/utf8.hpp"

namespace quorv::text {

std::size_t utf16_length(std::string_view utf8) noexcept {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++units;
            ++pos;
            continue;
        }
        const CodePoint c = code_point_at(utf8, pos);
        units += c.value >= 0x10000 ? 2 : 1;
        pos += c.length;
    }
    return units;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const CodePoint c = code_point_at(utf8, pos);
        append_utf16(out, c.value);
        pos += c.length;
    }
    return out;
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, giving 0xD83D and
        // 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

std::string decode_utf16le_lossy(std::span<const std::uint8_t> bytes, Utf16Nul nul) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = utf16le_unit(bytes, i);
        if (u == 0 && nul == Utf16Nul::ends_text) break;
        if (is_high_surrogate(u) && i + 1 < units) {
            const char32_t low = utf16le_unit(bytes, i + 1);
            if (is_low_surrogate(low)) {
                append_utf8(out, combine_surrogates(u, low));
                // The low surrogate is used up as well, so the loop must step over both units.
                ++i;
                continue;
            }
        }
        // After a high surrogate without its partner only that unit is replaced; the next is read
        // on its own.
        append_utf8(out, is_surrogate(u) ? U'\uFFFD' : u);
    }
    return out;
}

}  // namespace quorv::text
