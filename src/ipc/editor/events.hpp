// The events of the editor window: a file to open, as the page handed it to editor_open_file.
#pragma once

#include <boost/json/value.hpp>

#include <tuple>

#include "records/event.hpp"

namespace quorv::ipc::editor_cmd::events {

inline constexpr records::Event<boost::json::value> kOpenFile{"editor-open-file", "unknown"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kOpenFile};

}  // namespace quorv::ipc::editor_cmd::events
