// The events of the desktop host: the window and tray menus, a window's close button, the session
// lock, and files dragged in from another program.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "records/event.hpp"
#include "records/traits.hpp"

namespace quorv::desktop::events {

struct DragPosition {
    double x = 0;
    double y = 0;
};
BOOST_DESCRIBE_STRUCT(DragPosition, (), (x, y))

struct FileDrag {
    std::vector<std::string> paths;
    DragPosition position;
};
BOOST_DESCRIBE_STRUCT(FileDrag, (), (paths, position))

// Text a remote desktop copied, for a browser page to put on its browser's clipboard.
struct ClipboardText {
    std::string text;
};
BOOST_DESCRIBE_STRUCT(ClipboardText, (), (text))

inline constexpr records::Event<std::nullptr_t> kMenuCopy{"menu-copy"};
inline constexpr records::Event<std::nullptr_t> kMenuPaste{"menu-paste"};
inline constexpr records::Event<std::nullptr_t> kAppQuitRequested{"app-quit-requested"};
inline constexpr records::Event<std::nullptr_t> kWindowCloseRequested{"window-close-requested"};
inline constexpr records::Event<std::nullptr_t> kSystemLocked{"system-locked"};
// "enter", "over", "drop" or "leave" in place of the kind.
inline constexpr records::Event<FileDrag> kFileDrag{"tauri://drag-{kind}"};
inline constexpr records::Event<ClipboardText> kPageClipboardText{"page-clipboard-text"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kMenuCopy,     kMenuPaste, kAppQuitRequested, kWindowCloseRequested,
                                        kSystemLocked, kFileDrag,  kPageClipboardText};

}  // namespace quorv::desktop::events
