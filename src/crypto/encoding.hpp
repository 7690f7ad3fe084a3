// Text forms of bytes: Base64 (standard alphabet, "=" padding, strict canonical decoding) and
// lower-case hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// The length of base64_encode's text for `n` bytes.
constexpr std::size_t base64_encoded_size(std::size_t n) {
    return (n + 2) / 3 * 4;
}
// Appends base64_encode(bytes) to `out` in one pass, without a text of its own in between.
void base64_encode_append(std::span<const std::uint8_t> bytes, std::string& out);
// Accepts only what base64_encode writes: a length that is a multiple of four, characters of
// the standard alphabet, "=" only as the one or two last characters, and zero bits in the
// unused low bits of the last character. Whitespace and line breaks are refused. Errors are
// one sentence naming the fault and its character offset.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same, into a wipe-on-release buffer (for keys kept as text).
Result<SecretBytes> base64_decode_secret(std::string_view text);
// Base64 text of secret bytes, itself in a wipe-on-release buffer.
SecretBytes base64_encode_secret(std::span<const std::uint8_t> bytes);

// Base64 text that arrives in pieces of any size, as a command such as `base64` prints it: white
// space (blanks, tabs, line breaks) is skipped wherever it stands, also inside a group of four;
// the characters are otherwise held to base64_decode's rules, and nothing may follow a group
// with padding. Each whole group is decoded as its last character arrives, in one pass from the
// piece to the caller's buffer; at most three characters wait for the next piece. Errors are one
// sentence naming the fault and its character offset counted from the start of the whole text.
class Base64StreamDecoder {
  public:
    // The most bytes feed() writes for a piece of `n` characters.
    std::size_t max_output(std::size_t n) const { return (have_ + n) / 4 * 3; }
    // Decodes what `piece` completes into `out`, which has room for max_output(piece.size())
    // bytes; returns the number of bytes written. After an error the decoder refuses every piece.
    Result<std::size_t> feed(std::string_view piece, std::uint8_t* out);
    // The end of the text: an error when it stops inside a group of four.
    Status finish() const;

  private:
    Error fail(std::string message);

    std::uint8_t values_[4] = {};
    std::uint8_t have_ = 0;  // characters of the current group, padding included
    std::uint8_t pads_ = 0;  // of which "="
    bool ended_ = false;     // a group with padding has come: only white space may follow
    bool failed_ = false;
    std::uint64_t offset_ = 0;        // characters before the current piece
    std::uint64_t first_pad_at_ = 0;  // offset of the current group's first "="
    std::uint64_t last_value_at_ = 0;
};

std::string hex_encode(std::span<const std::uint8_t> bytes);
// Upper- or lower-case digits, even length, nothing else.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// True when both have the same length and the same bytes; the time taken depends only on the
// length, not on where the bytes differ.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace quorv::crypto
