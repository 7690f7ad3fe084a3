// UTF-16 helpers: surrogate pairs, code points as UTF-16 units, and UTF-16LE bytes read as UTF-8
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorv::text {

constexpr bool is_high_surrogate(char32_t u) noexcept {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_surrogate(char32_t u) noexcept {
    return u >= 0xDC00 && u <= 0xDFFF;
}
constexpr bool is_surrogate(char32_t u) noexcept {
    return u >= 0xD800 && u <= 0xDFFF;
}
// The code point of a high and a low surrogate.
constexpr char32_t combine_surrogates(char32_t high, char32_t low) noexcept {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The number of UTF-16 units of UTF-8 text: one per character of the Basic Multilingual Plane, two
// for any other; a byte that starts no valid sequence counts as one (it would become U+FFFD).
std::size_t utf16_length(std::string_view utf8) noexcept;

// UTF-8 text as UTF-16 units: a byte that starts no valid sequence becomes U+FFFD (so the result
// has utf16_length() units).
std::u16string utf8_to_utf16(std::string_view utf8);

// Appends the UTF-16 form of the scalar value `c`: one unit, or a surrogate pair above U+FFFF.
void append_utf16(std::u16string& out, char32_t c);

// The first two bytes of each pair as one little-endian unit.
constexpr char16_t utf16le_unit(std::span<const std::uint8_t> bytes, std::size_t index) noexcept {
    return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Whether a NUL unit ends the text (a C string in a wire format) or is a character of it.
enum class Utf16Nul { keep, ends_text };

// UTF-16LE bytes as UTF-8: whole units only (an odd last byte is ignored); an unpaired surrogate
// becomes U+FFFD.
std::string decode_utf16le_lossy(std::span<const std::uint8_t> bytes, Utf16Nul nul = Utf16Nul::keep);

}  // namespace quorv::text
