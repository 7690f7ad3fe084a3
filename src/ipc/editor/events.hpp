// The events of the editor window: a file to open, as the page handed it to editor_open_file.
#pragma once

#include <boost/json/value.hpp>

#include "records/event.hpp"

namespace quorv::ipc::editor_cmd::events {

inline constexpr records::Event<boost::json::value> kOpenFile{"editor-open-file", "unknown"};

}  // namespace quorv::ipc::editor_cmd::events
