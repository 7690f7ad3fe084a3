// Non-template pieces of the record reader: the reasons for wrong kinds, values and lengths, and the
// reading of plain JSON values. The reasons are built here, out of line, so that each record's
// reader holds only the reads of its own members.
#pragma once

#include <boost/json/fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/text_source.hpp"

namespace quorv::records {

// What a record reader expected, for "invalid type" and "invalid length" reasons:
// "<prefix> <name>" or "<prefix> <name>::<sub>".
struct Expect {
    std::string_view prefix;
    std::string_view name;
    std::string_view sub{};

    std::string text() const;
};

// Consumes the next value and fails with "invalid type: <found>, expected <expected>".
bool fail_invalid_type(TextSource& s, std::string_view expected);

// "duplicate field `<key>`" and "missing field `<key>`".
bool fail_duplicate_field(TextSource& s, std::string_view key);
bool fail_missing_field(TextSource& s, std::string_view key);
// At an element past the last one an array form takes (`counted` read before it): skips it and the
// rest of the array, then fails with "invalid length <all of them>, expected fewer elements in array".
bool fail_longer_array(TextSource& s, std::size_t counted);
// "invalid length <have>, expected <expect> with <want> element(s)": a record's array form that
// ended before a required field.
bool fail_shorter_record(TextSource& s, std::size_t have, const Expect& expect, std::size_t want);
// A fixed-length array: "invalid type: <found>, expected an array of length <n>" (the value
// consumed), and "invalid length <have>, expected an array of length <n>".
bool fail_not_array_of(TextSource& s, std::size_t n);
bool fail_shorter_array(TextSource& s, std::size_t have, std::size_t n);
// "data did not match any variant of untagged enum <name>".
bool fail_no_variant_matched(TextSource& s, std::string_view name);

// Reads an unsigned or signed integer that must lie within [min, max]; `name` is "u32", "i64", ...
bool read_unsigned(TextSource& s, std::uint64_t& out, std::uint64_t max, std::string_view name);
bool read_signed(TextSource& s, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name);
// Any JSON number; null (how a value that is not finite is written) reads as NaN.
bool read_double(TextSource& s, double& out);
bool read_bool_value(TextSource& s, bool& out);
bool read_string_value(TextSource& s, std::string& out, std::string_view expected = "a string");

// Any JSON value, kept as it is.
bool read_json_value(TextSource& s, boost::json::value& out);

}  // namespace quorv::records
