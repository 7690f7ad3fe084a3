/*
 * Calls a plug-in's Lua function on_ui and turns the returned table into a panel. The Lua work
 * runs inside one protected call that only fills local variables; the element list is then read
 * from JSON after the call has ended.
 */
#include "plugin/panel.hpp"

#include "plugin/lua/json_bridge.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

Result<std::vector<UiElement>> read_ui_elements(const boost::json::value& value) {
    return records::from_value<std::vector<UiElement>>(value);
}

std::string panel_dropped_text(std::string_view reason) {
    std::string text = "The panel could not be shown: its elements are not plain data (";
    text.append(reason).append(")");
    return text;
}

PanelRender render_plugin_ui(lua::Machine& machine, const std::string& plugin_id) {
    std::string title;
    std::optional<boost::json::value> elements;
    std::optional<std::string> unreadable;
    const Status ran = machine.protected_run([&title, &elements, &unreadable](lua_State* L) {
        if (lua_getglobal(L, "on_ui") != LUA_TFUNCTION) return;
        // lua_call lets a Lua error propagate, so it relies on the surrounding protected_run. The
        // results start at index 1 only if the stack was empty on entry.
        lua_call(L, 0, LUA_MULTRET);
        if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TTABLE) return;
        const int type = lua_getfield(L, 1, "title");
        // Numbers are accepted as Lua converts them, so 42 gives "42". Another type or invalid
        // UTF-8 leaves the title empty without losing the panel.
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            std::size_t size = 0;
            const char* data = lua_tolstring(L, -1, &size);
            const std::string_view text(data, size);
            if (text::is_valid_utf8(text)) title.assign(text);
        }
        lua_pop(L, 1);
        lua_getfield(L, 1, "elements");
        Result<boost::json::value> json = lua::to_json(L, -1);
        if (json)
            elements = std::move(*json);
        else
            unreadable = json.message();
    });
    if (!ran) return {};
    if (unreadable) return {std::nullopt, panel_dropped_text(*unreadable)};
    if (!elements) return {};
    Result<std::vector<UiElement>> read = read_ui_elements(*elements);
    if (!read) return {};
    return {PluginUi{plugin_id, std::move(title), std::move(*read)}, std::nullopt};
}

}  // namespace quorv::plugin
