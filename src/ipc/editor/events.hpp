// The events of the editor window: a file to open, as the page handed it to editor_open_file.
#pragma once

#include <tuple>

#include "ipc/editor/file_to_open.hpp"
#include "records/event.hpp"

namespace quorv::ipc::editor_cmd::events {

inline constexpr records::Event<FileToOpen> kOpenFile{"editor-open-file"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kOpenFile};

}  // namespace quorv::ipc::editor_cmd::events
