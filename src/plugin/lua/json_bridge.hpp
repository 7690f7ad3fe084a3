// JSON and Lua values, both ways, by one set of rules: objects and string-keyed tables, arrays and
// sequence tables (a table made from an array carries the array marker, so an empty one stays an
// array), JSON null and the null marker (a light userdata, not nil). Tables open on the path are
// counted (at most 128) and a table met again on its own path is refused.
#pragma once

#include <boost/json/value.hpp>

#include <lua.hpp>
#include <string>

#include "core/result.hpp"

namespace quorv::plugin::lua {

inline constexpr int kJsonDepthLimit = 128;

// Makes the array marker and the null value known to the machine (once, while it is built).
void install_json_bridge(lua_State* state);

// Pushes `value` as a Lua value; raises "recursion limit exceeded" past the depth limit. Runs
// inside a protected call.
void push_json(lua_State* state, const boost::json::value& value);
// The value at `index` as JSON, or the conversion's sentence ("unsupported value type `function`",
// "recursive table detected", "recursion limit exceeded", "invalid utf-8 sequence in string").
// Runs inside a protected call (metamethods are not used).
Result<boost::json::value> to_json(lua_State* state, int index);

// The null value.
void push_null(lua_State* state);

}  // namespace quorv::plugin::lua
