// The text forms of database values that do not arrive as text: binary data and floating-point
// numbers (SQLite and SQL Server values).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace quorv::db {

// "0x" and two lower-case hex digits per byte, in order; "0x" alone for no bytes.
std::string hex_text(std::span<const std::byte> bytes);
std::string hex_text(std::string_view bytes);

// The shortest decimal digits that read back to exactly `value`, written positionally without an
// exponent however large or small: 3 (not 3.0), 0.000001, 1e300 in full. Negative zero is "-0",
// the infinities "inf" and "-inf", not-a-number "NaN". The float form is shortest for the 32-bit
// value, so 1.1f is "1.1".
std::string shortest_decimal(double value);
std::string shortest_decimal(float value);

}  // namespace quorv::db
