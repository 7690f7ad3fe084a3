// The events of the editor window: a file to open, as the page handed it to editor_open_file, and
// the question whether it holds unsaved edits before the program quits.
#pragma once

#include <tuple>

#include "ipc/editor/file_to_open.hpp"
#include "ipc/editor/quit_check.hpp"
#include "records/event.hpp"

namespace quorv::ipc::editor_cmd::events {

inline constexpr records::Event<FileToOpen> kOpenFile{"editor-open-file"};
// Answered with editor_quit_reply under the same request id.
inline constexpr records::Event<QuitQuestion> kQuitCheck{"editor-quit-check"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kOpenFile, kQuitCheck};

}  // namespace quorv::ipc::editor_cmd::events
