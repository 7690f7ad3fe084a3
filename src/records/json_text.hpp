// Text-level pieces of the JSON writer and of the reader's messages: string escaping, the shortest
// round-trip form of doubles, and the sentences that describe found values and expected names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorv::records {

// Appends `s` as a JSON string: \" and \\, \b \t \n \f \r, other control characters as \u00xx,
// everything else unchanged.
void append_escaped(std::string& out, std::string_view s);

// Appends the shortest decimal that reads back to `d` ("100.0", "33.33333333333333", "1e-7",
// "1.5e300"); a value that is not finite is appended as null.
void append_double(std::string& out, double d);

void append_uint(std::string& out, std::uint64_t v);
void append_int(std::string& out, std::int64_t v);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;
// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80, p < end), or 0.
int utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept;

// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string expected_names(std::span<const std::string_view> names);

// "unknown variant `x`, expected ..." (or "..., there are no variants").
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);
// "unknown field `x`, expected ..." (or "..., there are no fields").
std::string unknown_field(std::string_view found, std::span<const std::string_view> names);

// Descriptions of found values as the reasons print them.
std::string describe_string(std::string_view s);  // string "x" with quotes and controls escaped
std::string describe_uint(std::uint64_t v);       // integer `5`
std::string describe_int(std::int64_t v);         // integer `-1`
std::string describe_double(double v);            // floating point `1.5`

}  // namespace quorv::records
