// A plug-in's panel: reading an element list from a JSON value, and rendering the panel by calling
// the plug-in's `on_ui` (a direct call; it never fails loudly: a panel or nothing).
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plugin/lua/machine.hpp"
#include "plugin/records.hpp"

namespace quorv::plugin {

Result<std::vector<UiElement>> read_ui_elements(const boost::json::value& value);

// What rendering gave: a panel; or nothing, with the sentence why when the plug-in's `elements`
// could not be read as data at all (nested too deeply, a table that holds itself, a function
// inside): the plug-in is then in error rather than quietly showing no panel.
struct PanelRender {
    std::optional<PluginUi> panel;
    std::optional<std::string> error;
};

// Calls `on_ui` and makes its result the panel of `plugin_id`; nothing when there is no such
// function, it fails, or its `elements` are no valid element list. Blocking-pool work.
PanelRender render_plugin_ui(lua::Machine& machine, const std::string& plugin_id);

// The sentence of a panel dropped because its elements could not be converted.
std::string panel_dropped_text(std::string_view reason);

}  // namespace quorv::plugin
