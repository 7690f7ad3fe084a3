// Dragging local files out of a window to another program (the desktop, a file manager): the
// native window host starts the desktop's drag offering the files as "text/uri-list", with a
// picture under the pointer, and reports whether they were dropped. A host without windows
// cannot drag and says so.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

inline constexpr std::string_view kNoFileDragText =
    "Dragging files out of the window is not available in headless mode.";

struct FileDragRequest {
    std::string window = "main";     // the window the drag starts from
    std::vector<std::string> files;  // absolute local paths of existing files
    std::string icon;                // a picture file shown under the pointer; empty: the default
};

// Called once, on the event loop: true when a program took the drop, false when the drag was
// cancelled or nobody took it; an error when the drag could not start.
using FileDragDone = std::function<void(Result<bool> dropped)>;

// Starts the drag on the host's event loop. The drag follows the mouse button that is down now
// (the page asks while the user presses on a file). `done` may run before this returns.
void start_file_drag(shell::WindowHost& host, FileDragRequest request, FileDragDone done);

}  // namespace quorv::desktop
