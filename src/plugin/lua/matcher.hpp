// Lua's pattern matching (string.find, match, gmatch, gsub) on a matcher of our own that spends
// the machine's ticks as it works, so a pattern that backtracks without end is stopped by the
// runaway-loop guard like any loop (the engine's own matcher cannot be interrupted). They run
// only in a plug-in machine (lua/machine.hpp), which they charge. It follows
// the engine's semantics and messages; the unit tests hold the two side by side.
#pragma once

#include <lua.hpp>

namespace quorv::plugin::lua {

int str_find(lua_State* state);
int str_match(lua_State* state);
int str_gmatch(lua_State* state);
int str_gsub(lua_State* state);

// Replaces the four functions in the string library table at `index`.
void install_matcher(lua_State* state, int index);

}  // namespace quorv::plugin::lua
