// Text forms of bytes: Base64 (standard alphabet, "=" padding, strict canonical decoding) and
// lower-case hexadecimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Accepts only what base64_encode writes: a length that is a multiple of four, characters of
// the standard alphabet, "=" only as the one or two last characters, and zero bits in the
// unused low bits of the last character. Whitespace and line breaks are refused. Errors are
// one sentence naming the fault and its character offset.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same, into a wipe-on-release buffer (for keys kept as text).
Result<SecretBytes> base64_decode_secret(std::string_view text);
// Base64 text of secret bytes, itself in a wipe-on-release buffer.
SecretBytes base64_encode_secret(std::span<const std::uint8_t> bytes);

std::string hex_encode(std::span<const std::uint8_t> bytes);
// Upper- or lower-case digits, even length, nothing else.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// True when both have the same length and the same bytes; the time taken depends only on the
// length, not on where the bytes differ.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace quorv::crypto
