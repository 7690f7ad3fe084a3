// UTF-8 helpers: the incremental decoder for byte streams (terminal output) and code point
// iteration over text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::text {

// Turns the next chunk of a byte stream into text without splitting a character. `pending`
// (one per stream, empty at its start) keeps the incomplete character at the end of a chunk
// and is prepended to the next one. Invalid bytes become U+FFFD, one per maximal subpart of an
// ill-formed sequence; when the work buffer holds anything invalid, an incomplete tail is
// replaced too instead of being kept.
std::string decode_utf8_chunk(std::vector<std::uint8_t>& pending, std::span<const std::uint8_t> chunk);

// The whole of `bytes` as text: invalid bytes and an incomplete sequence at the end become U+FFFD
// (one per maximal subpart, as decode_utf8_chunk does).
std::string decode_utf8_lossy(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut off at the end.
bool is_valid_utf8(std::string_view bytes) noexcept;
bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;

// The code point starting at `pos` of `s` and the number of bytes it takes. A byte that does
// not start a valid sequence yields U+FFFD with a length of 1.
struct CodePoint {
    char32_t value;
    std::size_t length;
};
CodePoint code_point_at(std::string_view s, std::size_t pos) noexcept;
// The code point starting at `pos` of `s` when the bytes there are a well-formed sequence
// (`pos` < size); none otherwise.
std::optional<CodePoint> well_formed_code_point_at(std::string_view s, std::size_t pos) noexcept;

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;
// `s` without leading, trailing, or both leading and trailing Unicode white space.
std::string_view trim_white_space_start(std::string_view s) noexcept;
std::string_view trim_white_space_end(std::string_view s) noexcept;
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace quorv::text
