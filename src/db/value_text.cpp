/*
 * Writes binary data as hex and floating-point numbers as plain decimals. For numbers, shortest()
 * settles the special values, lets std::to_chars find the fewest digits in scientific form, and
 * hands that text to positional(), which moves the decimal point by string work alone, so no
 * rounding can creep in. The public overloads only choose the input type.
 */
#include "db/value_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorv::db {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Expands the shortest scientific form ("-1.2345e-07") into positional notation.
std::string positional(std::string_view scientific) {
    std::string out;
    if (!scientific.empty() && scientific.front() == '-') {
        out.push_back('-');
        scientific.remove_prefix(1);
    }
    const auto e = scientific.find('e');
    const std::string_view mantissa = scientific.substr(0, e);
    // Stays 0 when the text has no exponent part.
    int exponent = 0;
    if (e != std::string_view::npos) {
        auto exp_text = scientific.substr(e + 1);
        // std::from_chars accepts a minus sign but no plus sign, so "+02" would not be parsed.
        if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    // The value is 0.DIGITS x 10^(exponent + 1): the point stands after `point` digits.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // "-1.2345e-07" gives the digits 12345 and point -6, so six zeros follow "0." and the result
    // is "-0.00000012345".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        // "1e+03" has one digit and point 4, so three zeros are added: "1000". With point equal to
        // count, as in "1.5e+01", none are: "15".
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        // "1.25e+01" has the digits 125 and point 2, which gives "12.5".
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

// A template so that a float reaches the float overload of std::to_chars. Widened to double first,
// 1.1f would come out as 1.100000023841858.
template <class Float>
std::string shortest(Float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Negative zero compares equal to 0, so only the sign bit tells the two apart.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // the buffer has room to spare.
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (ec != std::errc{}) return {};
    return positional(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

}  // namespace

std::string hex_text(std::span<const std::byte> bytes) {
    std::string out;
    out.reserve(2 + bytes.size() * 2);
    out += "0x";
    for (std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        // High half first: the byte 0x2f gives index 2, then 15, and is written "2f".
        out.push_back(kHexDigits[v >> 4U]);
        out.push_back(kHexDigits[v & 0x0fU]);
    }
    return out;
}

std::string hex_text(std::string_view bytes) {
    // Viewed as std::byte, so a char above 0x7f is not sign-extended into an index outside the
    // digit table.
    return hex_text(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
}

std::string shortest_decimal(double value) {
    return shortest(value);
}
std::string shortest_decimal(float value) {
    return shortest(value);
}

}  // namespace quorv::db
