// The native side of the desktop shell: windows, menus, tray and the event loop that runs them.
// A GTK/WebKitGTK host shows real windows; the headless host has none and serves browsers only.
// Everything else in the shell (the HTTP/WebSocket channel, the command dispatch) is shared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::shell {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A window to open on the served page.
struct WindowSpec {
    std::string label;  // "main", "editor-window", ...
    std::string url;    // absolute address of the page, token included for the first load
    std::string title;  // "Quorv", "Editor"
    PhysicalSize size{1280, 800};
    bool visible = true;
    // The window cannot be made smaller than this (logical pixels); zero means no limit.
    PhysicalSize min_size{0, 0};
    // False: no system title bar and frame (the page draws its own).
    bool decorations = true;
    // The colour shown before the page paints, RGBA.
    std::array<unsigned char, 4> background_rgba{0xff, 0xff, 0xff, 0xff};
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

// What the host calls back into; every callback runs on the event-loop thread.
struct HostHandlers {
    std::function<void(std::string_view item_id)> on_menu_event;
    std::function<void(std::string_view item_id)> on_tray_menu_event;
    std::function<void(MouseButton, ButtonState)> on_tray_icon_event;
    // Returns true to keep the window open (the close is then cancelled).
    std::function<bool(std::string_view label)> on_close_requested;
    // Files from another program dragged over a window: `kind` is "enter", "over", "drop" (with
    // their local paths) or "leave"; x and y are the pointer's place in the window's page.
    std::function<void(std::string_view label, std::string_view kind, const std::vector<std::string>& paths,
                       double x, double y)>
        on_file_drag;
};

class WindowHost {
  public:
    virtual ~WindowHost() = default;

    // True when this host shows real windows.
    virtual bool has_windows() const = 0;
    // Runs the event loop on the calling thread until quit(); `on_started` runs first, on the loop.
    virtual int run(std::function<void()> on_started) = 0;
    // Ends the event loop; run() then returns `exit_code`.
    virtual void quit(int exit_code) = 0;
    // Runs `fn` on the event-loop thread: at once when called there, else posted.
    // Fails when the event loop has ended.
    virtual Status run_on_loop(std::function<void()> fn) = 0;

    virtual void set_handlers(HostHandlers handlers) = 0;
    // Builds the menu bar and the tray icon.
    virtual Status install_menus_and_tray() = 0;

    virtual Status open_window(const WindowSpec& spec) = 0;
    virtual bool window_exists(std::string_view label) const = 0;
    virtual Status show(std::string_view label) = 0;
    virtual Status restore(std::string_view label) = 0;
    virtual Status focus(std::string_view label) = 0;
    virtual Status hide(std::string_view label) = 0;
    virtual Result<PhysicalSize> outer_size(std::string_view label) const = 0;
    virtual Status set_size(std::string_view label, PhysicalSize size) = 0;

    // Maximised and full-screen state; a host without windows has no window to ask.
    virtual Result<bool> is_maximized(std::string_view label) const { return no_window_state(label); }
    virtual Status set_maximized(std::string_view label, bool on) {
        (void)on;
        return no_window_state(label);
    }
    virtual Status set_fullscreen(std::string_view label, bool on) {
        (void)on;
        return no_window_state(label);
    }

    // The host that really shows the windows, under any layer that wraps it (native services such
    // as dialogs and the clipboard are served by that one).
    // Whether the desktop shows a system tray that the tray icon appears in (a status-notifier
    // host, or an X tray that embeds icons). A host without windows has none.
    virtual bool tray_host_present() const { return false; }
    virtual WindowHost& native() { return *this; }

  private:
    static Error no_window_state(std::string_view label) {
        return make_error("There is no window \"" + std::string(label) + "\".");
    }
};

// A host without windows: run() waits until quit() (or SIGINT/SIGTERM).
std::unique_ptr<WindowHost> make_headless_host();

}  // namespace quorv::shell
