/*
 * Turns what the window host reports (menu choices, tray clicks, close requests, file drags) into
 * window operations or events for a page. make_host_handlers binds the free functions here into
 * the table of callbacks the host calls, and no state is kept between calls. Quit from the menu
 * and quit from the tray meet in one helper, which leaves the decision to the page whenever it can
 * be reached. Where a page has to decide, a failed send selects the fallback.
 */
#include "desktop/shell_handlers.hpp"

#include <limits>
#include <string>

#include "desktop/events.hpp"

namespace quorv::desktop {

void show_main_window(shell::WindowHost& host) {
    if (!host.window_exists(kMainWindow)) return;
    (void)host.show(kMainWindow);
    (void)host.restore(kMainWindow);
    (void)host.focus(kMainWindow);
}

namespace {

// Quitting goes through the page, which asks about open connections as the window's close does;
// without a page to ask, or when it cannot be told, the program ends at once.
void quit_through_page(shell::WindowHost& host, dispatch::Emitter& emitter) {
    if (!host.window_exists(kMainWindow)) {
        host.quit(0);
        return;
    }
    // Brought forward first, so that the page's question does not come up in a window hidden in
    // the tray.
    show_main_window(host);
    if (!emitter.send(events::kAppQuitRequested, nullptr).ok()) host.quit(0);
}

}  // namespace

void on_menu_event(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view item_id) {
    if (item_id == "quit") {
        quit_through_page(host, emitter);
        return;
    }
    // Points at one of two constant events, so both share the send below; an unknown id returns
    // before it is used.
    const records::Event<std::nullptr_t>* event = nullptr;
    if (item_id == "copy") {
        event = &events::kMenuCopy;
    } else if (item_id == "paste") {
        event = &events::kMenuPaste;
    } else {
        return;
    }
    // Without a main window copy and paste are dropped silently, unlike quit, which has to work
    // then too.
    if (host.window_exists(kMainWindow)) (void)emitter.send(*event, nullptr);
}

void on_tray_menu_event(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view item_id) {
    if (item_id == "show") {
        show_main_window(host);
    } else if (item_id == "quit") {
        quit_through_page(host, emitter);
    }
}

void on_tray_icon_event(shell::WindowHost& host, shell::MouseButton button, shell::ButtonState state) {
    // Reacting to the release alone gives one reaction per click; the press is ignored.
    if (button == shell::MouseButton::Left && state == shell::ButtonState::Released) show_main_window(host);
}

bool on_close_requested(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view label) {
    // A prefix test: "editor-window" matches, and so would "editor-2".
    if (label.starts_with("editor")) {
        // The editor's page asks about unsaved edits and hides itself; a page that cannot be
        // told is hidden at once.
        if (!emitter.send_to(label, events::kWindowCloseRequested, nullptr).ok()) (void)host.hide(label);
        return true;
    }
    if (label != kMainWindow) return false;
    return emitter.send_to(kMainWindow, events::kWindowCloseRequested, nullptr).ok();
}

void nudge_window_size(shell::WindowHost& host, std::string_view label) {
    auto size = host.outer_size(label);
    if (!size) return;
    shell::PhysicalSize wider = *size;
    // With a width of 800 the two calls ask for 801 and then 800. At the largest 32-bit value the
    // width is left alone, since adding one would wrap it to 0.
    if (wider.width < std::numeric_limits<std::uint32_t>::max()) ++wider.width;
    (void)host.set_size(label, wider);
    (void)host.set_size(label, *size);
}

void on_file_drag(dispatch::Emitter& emitter, std::string_view label, std::string_view kind,
                  const std::vector<std::string>& paths, double x, double y) {
    (void)emitter.send_to(label, events::kFileDrag, kind, {paths, {x, y}});
}

shell::HostHandlers make_host_handlers(shell::WindowHost& host, dispatch::Emitter& emitter) {
    shell::HostHandlers handlers;
    handlers.on_menu_event = [&host, &emitter](std::string_view id) { on_menu_event(host, emitter, id); };
    handlers.on_tray_menu_event = [&host, &emitter](std::string_view id) {
        on_tray_menu_event(host, emitter, id);
    };
    handlers.on_tray_icon_event = [&host](shell::MouseButton b, shell::ButtonState s) {
        on_tray_icon_event(host, b, s);
    };
    handlers.on_close_requested = [&host, &emitter](std::string_view label) {
        return on_close_requested(host, emitter, label);
    };
    handlers.on_file_drag = [&emitter](std::string_view label, std::string_view kind,
                                       const std::vector<std::string>& paths, double x,
                                       double y) { on_file_drag(emitter, label, kind, paths, x, y); };
    return handlers;
}

}  // namespace quorv::desktop
