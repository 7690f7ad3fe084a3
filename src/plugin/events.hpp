// The events the plug-ins send to the page: a fresh panel, a failed hook, a notice.
#pragma once

#include <tuple>

#include "plugin/records.hpp"
#include "records/event.hpp"

namespace quorv::plugin::events {

inline constexpr records::Event<PluginUi> kUiUpdate{"plugin-ui-update"};
inline constexpr records::Event<PluginStatusUpdate> kStatusUpdate{"plugin-status-update"};
inline constexpr records::Event<PluginNotice> kNotify{"plugin-notify"};

inline constexpr auto kAll = std::tuple{kUiUpdate, kStatusUpdate, kNotify};

}  // namespace quorv::plugin::events
