// Non-template pieces of the record reader: the reasons for wrong kinds and values, and the reading
// of plain JSON values.
#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string_view>

#include "records/text_source.hpp"

namespace quorv::records {

// Consumes the next value and fails with "invalid type: <found>, expected <expected>".
bool fail_invalid_type(TextSource& s, std::string_view expected);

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
