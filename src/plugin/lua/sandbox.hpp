// The libraries a plug-in's machine has, as a whitelist: the base library without `dofile` and
// `loadfile`, `load` for text only, `print` and `warn` into the plug-in log, `xpcall` as a call
// followed by its handler (both under the count hook), `setmetatable` refusing `__gc`; `coroutine`,
// `table`, `string` without `dump` and with the pattern functions on our own matcher (which
// spends ticks), `math`, `utf8`, and `os` with only `clock`, `date`, `difftime` and `time`. No
// `package`, `debug` or `io`.
#pragma once

#include <lua.hpp>

namespace quorv::plugin::lua {

// Runs inside a protected call while the machine is built.
void open_sandbox_libraries(lua_State* state);

}  // namespace quorv::plugin::lua
