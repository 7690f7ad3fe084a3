#include "plugin/lua/sandbox.hpp"

#include <string>
#include <string_view>

#include "logging/log.hpp"
#include "plugin/lua/machine.hpp"
#include "plugin/lua/matcher.hpp"

namespace quorv::plugin::lua {

namespace {

// The arguments joined by tabs, each as `tostring` writes it.
std::string joined_arguments(lua_State* L) {
    std::string text;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        std::size_t size = 0;
        const char* piece = luaL_tolstring(L, i, &size);
        if (i > 1) text += '\t';
        text.append(piece, size);
        lua_pop(L, 1);
    }
    return text;
}

int sandbox_print(lua_State* L) {
    const std::string text = joined_arguments(L);
    Machine::of(L).log_line(logging::Level::Info, text);
    return 0;
}

int sandbox_warn(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_checkstring(L, 1);
    std::string text;
    for (int i = 1; i <= n; ++i) {
        std::size_t size = 0;
        const char* piece = luaL_checklstring(L, i, &size);
        text.append(piece, size);
    }
    Machine::of(L).log_line(logging::Level::Warn, text);
    return 0;
}

// load(chunk [, chunkname [, mode [, env]]]) with the mode always "t".
int sandbox_load(lua_State* L) {
    const bool with_env = lua_gettop(L) >= 4;
    lua_settop(L, with_env ? 4 : 2);
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushliteral(L, "t");
    int args = 3;
    if (with_env) {
        lua_pushvalue(L, 4);
        args = 4;
    }
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L) - n;
}

int sandbox_setmetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const int gc = lua_rawget(L, 2);
        lua_pop(L, 1);
        if (gc != LUA_TNIL) return luaL_error(L, "__gc metamethods are not available to plugins");
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// xpcall: a protected call, then on failure the handler as an ordinary call, so that both run
// under the count hook.
constexpr std::string_view kXpcallSource = R"lua(
local pcall, pack, unpack = pcall, table.pack, table.unpack
return function(f, handler, ...)
  local results = pack(pcall(f, ...))
  if results[1] then return unpack(results, 1, results.n) end
  return false, handler(results[2])
end
)lua";

void set_global_nil(lua_State* L, const char* name) {
    lua_pushnil(L);
    lua_setglobal(L, name);
}

void open(lua_State* L, const char* name, lua_CFunction opener) {
    luaL_requiref(L, name, opener, 1);
    lua_pop(L, 1);
}

}  // namespace

void open_sandbox_libraries(lua_State* L) {
    open(L, LUA_GNAME, luaopen_base);
    open(L, LUA_COLIBNAME, luaopen_coroutine);
    open(L, LUA_TABLIBNAME, luaopen_table);
    open(L, LUA_STRLIBNAME, luaopen_string);
    open(L, LUA_MATHLIBNAME, luaopen_math);
    open(L, LUA_UTF8LIBNAME, luaopen_utf8);
    open(L, LUA_OSLIBNAME, luaopen_os);
    // The loaded-modules table stays out of reach: it would hand out the full `os`.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);

    set_global_nil(L, "dofile");
    set_global_nil(L, "loadfile");
    lua_pushcfunction(L, sandbox_print);
    lua_setglobal(L, "print");
    lua_pushcfunction(L, sandbox_warn);
    lua_setglobal(L, "warn");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, sandbox_load, 1);
    lua_setglobal(L, "load");
    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, sandbox_setmetatable, 1);
    lua_setglobal(L, "setmetatable");
    if (luaL_loadbufferx(L, kXpcallSource.data(), kXpcallSource.size(), "=xpcall", "t") != LUA_OK)
        lua_error(L);
    lua_call(L, 0, 1);
    lua_setglobal(L, "xpcall");

    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    install_matcher(L, lua_gettop(L));
    lua_pop(L, 1);
    // Every string shares one metatable: `getmetatable("")` answers false instead of handing it
    // out, so plug-in code cannot replace what every string's methods resolve to.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    // A new `os` with the clock and calendar functions only.
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* name : {"clock", "date", "difftime", "time"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
}

}  // namespace quorv::plugin::lua
