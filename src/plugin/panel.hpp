// A plug-in's panel: reading an element list from a JSON value, and rendering the panel by calling
// the plug-in's `on_ui` (a direct call; it never fails loudly: a panel or nothing).
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "plugin/lua/machine.hpp"
#include "plugin/records.hpp"

namespace quorv::plugin {

Result<std::vector<UiElement>> read_ui_elements(const boost::json::value& value);

// Calls `on_ui` and makes its result the panel of `plugin_id`; nothing when there is no such
// function, it fails, or its `elements` are no valid element list. Blocking-pool work.
std::optional<PluginUi> render_plugin_ui(lua::Machine& machine, const std::string& plugin_id);

}  // namespace quorv::plugin
