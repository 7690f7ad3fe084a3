#include "plugin/lua/json_bridge.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace quorv::plugin::lua {

namespace json = boost::json;

namespace {

// The registry key of the array marker (a metatable) and the null value's address.
const char kArrayMarkerKey = 0;
const char kNullValue = 0;

void push_array_marker(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey);
}

void push_value(lua_State* L, const json::value& value, int depth) {
    luaL_checkstack(L, 4, "recursion limit exceeded");
    switch (value.kind()) {
        case json::kind::null:
            push_null(L);
            return;
        case json::kind::bool_:
            lua_pushboolean(L, value.get_bool() ? 1 : 0);
            return;
        case json::kind::int64:
            lua_pushinteger(L, static_cast<lua_Integer>(value.get_int64()));
            return;
        case json::kind::uint64: {
            const std::uint64_t n = value.get_uint64();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max()))
                lua_pushinteger(L, static_cast<lua_Integer>(n));
            else
                lua_pushnumber(L, static_cast<lua_Number>(n));
            return;
        }
        case json::kind::double_:
            lua_pushnumber(L, value.get_double());
            return;
        case json::kind::string: {
            const json::string& s = value.get_string();
            lua_pushlstring(L, s.data(), s.size());
            return;
        }
        case json::kind::array: {
            if (depth >= kJsonDepthLimit) luaL_error(L, "recursion limit exceeded");
            const json::array& items = value.get_array();
            lua_createtable(L, static_cast<int>(items.size()), 0);
            lua_Integer i = 1;
            for (const json::value& item : items) {
                push_value(L, item, depth + 1);
                lua_rawseti(L, -2, i++);
            }
            push_array_marker(L);
            lua_setmetatable(L, -2);
            return;
        }
        case json::kind::object: {
            if (depth >= kJsonDepthLimit) luaL_error(L, "recursion limit exceeded");
            const json::object& members = value.get_object();
            lua_createtable(L, 0, static_cast<int>(members.size()));
            for (const auto& member : members) {
                lua_pushlstring(L, member.key().data(), member.key().size());
                push_value(L, member.value(), depth + 1);
                lua_rawset(L, -3);
            }
            return;
        }
    }
}

struct Converter {
    lua_State* L;
    std::vector<const void*> open;
    std::string error;

    bool fail(std::string text) {
        error = std::move(text);
        return false;
    }

    bool string_at(int index, json::value& out) {
        std::size_t size = 0;
        const char* data = lua_tolstring(L, index, &size);
        const std::string_view bytes(data, size);
        if (!text::is_valid_utf8(bytes)) return fail("invalid utf-8 sequence in string");
        out = json::string(bytes);
        return true;
    }

    bool number_at(int index, json::value& out) {
        if (lua_isinteger(L, index)) {
            out = static_cast<std::int64_t>(lua_tointeger(L, index));
            return true;
        }
        const double d = lua_tonumber(L, index);
        if (!std::isfinite(d)) {
            out = nullptr;
            return true;
        }
        if (std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            out = static_cast<std::int64_t>(d);
            return true;
        }
        out = d;
        return true;
    }

    bool is_array_table(int index) {
        if (lua_rawlen(L, index) >= 1) return true;
        if (!lua_getmetatable(L, index)) return false;
        push_array_marker(L);
        const bool marked = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return marked;
    }

    bool table_at(int index, json::value& out) {
        const void* identity = lua_topointer(L, index);
        for (const void* p : open)
            if (p == identity) return fail("recursive table detected");
        if (static_cast<int>(open.size()) >= kJsonDepthLimit) return fail("recursion limit exceeded");
        luaL_checkstack(L, 6, "recursion limit exceeded");
        open.push_back(identity);
        const int table = lua_absindex(L, index);
        if (is_array_table(table)) {
            json::array items;
            const lua_Unsigned n = lua_rawlen(L, table);
            for (lua_Unsigned i = 1; i <= n; ++i) {
                lua_rawgeti(L, table, static_cast<lua_Integer>(i));
                json::value item;
                const bool ok = value_at(-1, item);
                lua_pop(L, 1);
                if (!ok) return false;
                items.push_back(std::move(item));
            }
            out = std::move(items);
        } else {
            json::object members;
            lua_pushnil(L);
            while (lua_next(L, table) != 0) {
                std::string key;
                const int key_type = lua_type(L, -2);
                if (key_type == LUA_TSTRING) {
                    std::size_t size = 0;
                    const char* data = lua_tolstring(L, -2, &size);
                    key.assign(data, size);
                    if (!text::is_valid_utf8(key)) {
                        lua_pop(L, 2);
                        return fail("invalid utf-8 sequence in string");
                    }
                } else if (key_type == LUA_TNUMBER) {
                    json::value k;
                    number_at(-2, k);
                    key = k.is_int64() ? std::to_string(k.get_int64()) : json::serialize(k);
                } else {
                    lua_pop(L, 2);
                    return fail(std::string("unsupported key type `") + lua_typename(L, key_type) + "`");
                }
                json::value item;
                const bool ok = value_at(-1, item);
                lua_pop(L, 1);
                if (!ok) {
                    lua_pop(L, 1);
                    return false;
                }
                members[key] = std::move(item);
            }
            out = std::move(members);
        }
        open.pop_back();
        return true;
    }

    bool value_at(int index, json::value& out) {
        switch (lua_type(L, index)) {
            case LUA_TNIL:
            case LUA_TNONE:
                out = nullptr;
                return true;
            case LUA_TBOOLEAN:
                out = lua_toboolean(L, index) != 0;
                return true;
            case LUA_TNUMBER:
                return number_at(index, out);
            case LUA_TSTRING:
                return string_at(index, out);
            case LUA_TTABLE:
                return table_at(index, out);
            case LUA_TLIGHTUSERDATA:
                if (lua_touserdata(L, index) == &kNullValue) {
                    out = nullptr;
                    return true;
                }
                return fail("unsupported value type `lightuserdata`");
            default: {
                const int type = lua_type(L, index);
                return fail(std::string("unsupported value type `") + lua_typename(L, type) + "`");
            }
        }
    }
};

}  // namespace

void install_json_bridge(lua_State* L) {
    lua_newtable(L);
    lua_pushliteral(L, "array");
    lua_setfield(L, -2, "__name");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey);
}

void push_null(lua_State* L) {
    lua_pushlightuserdata(L,
                          const_cast<char*>(&kNullValue));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

void push_json(lua_State* L, const json::value& value) {
    push_value(L, value, 0);
}

Result<json::value> to_json(lua_State* L, int index) {
    Converter converter{L, {}, {}};
    json::value out;
    if (!converter.value_at(lua_absindex(L, index), out)) return make_error(std::move(converter.error));
    return out;
}

}  // namespace quorv::plugin::lua
