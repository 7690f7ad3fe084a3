// Reading one JSON document that the OpenTofu tool printed: the whole text must be one value,
// with only white space after it; the failure names the reader's reason and where it stopped.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::tofu {

// The value, or the reason ("syntax error at line 1 column 3").
Result<boost::json::value> parse_tool_json(std::string_view text);

// The member `key` of `v` when `v` is an object holding it, else null.
const boost::json::value* member(const boost::json::value& v, std::string_view key);
// The member as a text, else the empty text.
std::string text_member(const boost::json::value& v, std::string_view key);

}  // namespace quorv::tofu
