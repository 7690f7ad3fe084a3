// Readers of OpenSSH option values shared by the option tables and the configuration reader:
// wildcard patterns, time values, sizes, IPQoS words, plain decimal numbers and log levels.
// Pure functions; none of them fails other than by an empty result.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorv::ssh::sshconf {

// Whole-text match of an OpenSSH pattern: "*" any run of characters (none too), "?" exactly one
// character (a Unicode scalar value), every other character itself, letter case kept.
bool glob_match(std::string_view text, std::string_view pattern);

// An OpenSSH time value in seconds: terms of a number and an optional unit (s, m, h, d, w in either
// case) with nothing between them; a term without a unit only at the end; at most one seconds term;
// a fraction only in the seconds term, ending in a digit. "1h30m" is 5400, "1.5" is 1.5.
std::optional<double> parse_time(std::string_view text);

// A size in bytes: leading white space, a decimal number with an optional fraction, then nothing
// or one unit letter B K M G T P E (either case, powers of 1024). "1.5K" is 1536, "1.9" is 1.
std::optional<std::int64_t> parse_size(std::string_view text);

// An IPQoS word as a type-of-service value: af11..af43, cs0..cs7, ef, le, va (ignoring case), or a
// decimal number with one optional leading "+"; none for "none", "lowdelay", "throughput",
// "reliability" and anything else.
std::optional<std::uint32_t> parse_ipqos(std::string_view text);

// Decimal numbers with one optional leading "+" and nothing else; none on overflow.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// LogLevel words, ignoring case: QUIET 0, FATAL 1, ERROR 2, INFO 3, VERBOSE 4, DEBUG and DEBUG1 5,
// DEBUG2 6, DEBUG3 7; none otherwise.
std::optional<int> parse_log_level(std::string_view text);

}  // namespace quorv::ssh::sshconf
