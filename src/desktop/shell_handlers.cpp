#include "desktop/shell_handlers.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <limits>
#include <string>

namespace quorv::desktop {

namespace {
constexpr std::string_view kNullPayload = "null";

void emit_to_all(dispatch::Emitter& emitter, std::string_view event) {
    (void)emitter.emit_json(event, std::string(kNullPayload));
}
}  // namespace

void show_main_window(shell::WindowHost& host) {
    if (!host.window_exists(kMainWindow)) return;
    (void)host.show(kMainWindow);
    (void)host.restore(kMainWindow);
    (void)host.focus(kMainWindow);
}

void on_menu_event(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view item_id) {
    std::string_view event;
    if (item_id == "copy") {
        event = "menu-copy";
    } else if (item_id == "paste") {
        event = "menu-paste";
    } else {
        return;
    }
    if (host.window_exists(kMainWindow)) emit_to_all(emitter, event);
}

void on_tray_menu_event(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view item_id) {
    if (item_id == "show") {
        show_main_window(host);
    } else if (item_id == "quit") {
        if (!host.window_exists(kMainWindow)) {
            host.quit(0);
            return;
        }
        show_main_window(host);
        if (!emitter.emit_json("app-quit-requested", std::string(kNullPayload)).ok()) host.quit(0);
    }
}

void on_tray_icon_event(shell::WindowHost& host, shell::MouseButton button, shell::ButtonState state) {
    if (button == shell::MouseButton::Left && state == shell::ButtonState::Released) show_main_window(host);
}

bool on_close_requested(shell::WindowHost& host, dispatch::Emitter& emitter, std::string_view label) {
    if (label.starts_with("editor")) {
        (void)host.hide(label);
        return true;
    }
    if (label != kMainWindow) return false;
    return emitter.emit_json_to(kMainWindow, "window-close-requested", std::string(kNullPayload)).ok();
}

void nudge_window_size(shell::WindowHost& host, std::string_view label) {
    auto size = host.outer_size(label);
    if (!size) return;
    shell::PhysicalSize wider = *size;
    if (wider.width < std::numeric_limits<std::uint32_t>::max()) ++wider.width;
    (void)host.set_size(label, wider);
    (void)host.set_size(label, *size);
}

void on_file_drag(dispatch::Emitter& emitter, std::string_view label, std::string_view kind,
                  const std::vector<std::string>& paths, double x, double y) {
    boost::json::object payload;
    boost::json::array list;
    for (const auto& p : paths) list.emplace_back(p);
    payload["paths"] = std::move(list);
    payload["position"] = {{"x", x}, {"y", y}};
    (void)emitter.emit_json_to(label, std::string(kFileDragEventPrefix) + std::string(kind),
                               boost::json::serialize(payload));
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
