// The desktop shell's own handlers: bringing the main window back, the Edit menu's Copy and
// Paste, the tray's Show and Quit, hiding editor windows instead of closing them, handing the
// main window's close to its page, and the
// one-pixel size nudge that makes an editor window lay out again. They run on the event-loop
// thread and use only the window host and the event emitter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_labels.hpp"
#include "dispatch/call.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

// Shows, restores and focuses "main"; each step's failure is ignored. Nothing when absent.
void show_main_window(shell::WindowHost& host);
// "copy" / "paste": sends "menu-copy" / "menu-paste" (payload null) when "main" exists. "quit": as
// the tray's Quit below, so the page asks about open connections first.
void on_menu_event(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view item_id);
// "show": show_main_window. "quit": with "main", bring it forward and send "app-quit-requested"
// (the front end decides and calls quit_app); without it, or when sending fails, quit(0).
void on_tray_menu_event(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view item_id);
// A left button released on the icon: show_main_window.
void on_tray_icon_event(shell::WindowHost& host, shell::MouseButton button, shell::ButtonState state);
// A close request: windows whose label begins with "editor" stay alive (returns true: the close
// is cancelled); their page is sent "window-close-requested" (payload null), asks about unsaved
// edits and hides the window, which is hidden at once when the event cannot be sent. For "main"
// the page decides: it is sent
// "window-close-requested" (payload null) and the close is cancelled; the page then hides the
// window to the tray, asks about open connections, or destroys it through the window commands.
// When the event cannot be sent, "main" closes normally. Every other window closes normally.
bool on_close_requested(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view label);
// Files from another program dragged over window `label`: sends "tauri://drag-<kind>" ("enter",
// "over", "drop", "leave") to that window with {"paths": [...], "position": {"x", "y"}}, the
// names the page's drop handling listens to.
void on_file_drag(dispatch::Emitter& emitter, std::string_view label, std::string_view kind,
                  const std::vector<std::string>& paths, double x, double y);
// Makes the window one pixel wider (the width saturates) and gives it its width back.
void nudge_window_size(shell::WindowHost& host, std::string_view label);

// The handlers above bound to `host` and `emitter`, which must outlive the host's loop.
shell::HostHandlers make_host_handlers(shell::WindowHost& host, dispatch::Emitter& emitter);

}  // namespace quorv::desktop
