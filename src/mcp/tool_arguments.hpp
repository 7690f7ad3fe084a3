// The arguments of a tool call held to the tool's input schema (the one tools/list shows) before
// the tool runs: an object, every required member there, no member the schema does not name, and
// each member of its type (a string, an integer within its bounds, an array of strings). A call
// that does not fit is answered -32602 with a sentence naming the member.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorv::mcp {

// Why `arguments` (null when the call gave none) does not fit `schema`, or nothing when it does.
std::optional<std::string> argument_problem(std::string_view tool, const boost::json::object& schema,
                                            const boost::json::value* arguments);

}  // namespace quorv::mcp
