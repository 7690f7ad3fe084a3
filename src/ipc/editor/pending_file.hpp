// The editor area's own state (a slot of the shared state): the file the editor window opens next,
// written by editor_open_file while the window is being made and taken by editor_get_pending_file.
#pragma once

#include <optional>

#include "ipc/editor/file_to_open.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::ipc::editor_cmd {

struct PendingEditorFile {
    runtime::Mutex<std::optional<FileToOpen>> file;
};

}  // namespace quorv::ipc::editor_cmd
