#include "shell/capabilities.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace quorv::shell {

namespace {

// Window patterns of the two capabilities, sorted.
constexpr std::array<std::string_view, 2> kAppWindows{"editor-*", "main"};
constexpr std::array<std::string_view, 1> kMainWindow{"main"};

struct Grant {
    std::string_view plugin;
    std::span<const std::string_view> commands;
    std::span<const std::string_view> windows;
};

// Commands granted to "main" and "editor-*".
constexpr std::array<std::string_view, 8> kApp{
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "version",           "shell_version"};
constexpr std::array<std::string_view, 4> kClipboard{"read_primary", "read_text", "write_primary",
                                                     "write_text"};
constexpr std::array<std::string_view, 3> kDialog{"message", "open", "save"};
constexpr std::array<std::string_view, 4> kEvent{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> kImage{"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<std::string_view, 22> kMenu{"append",
                                                 "create_default",
                                                 "get",
                                                 "insert",
                                                 "is_checked",
                                                 "is_enabled",
                                                 "items",
                                                 "new",
                                                 "popup",
                                                 "prepend",
                                                 "remove",
                                                 "remove_at",
                                                 "set_accelerator",
                                                 "set_as_app_menu",
                                                 "set_as_help_menu_for_nsapp",
                                                 "set_as_window_menu",
                                                 "set_as_windows_menu_for_nsapp",
                                                 "set_checked",
                                                 "set_enabled",
                                                 "set_icon",
                                                 "set_text",
                                                 "text"};
constexpr std::array<std::string_view, 1> kOpener{"open_url"};
constexpr std::array<std::string_view, 8> kPath{"basename", "dirname",   "extname", "is_absolute",
                                                "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 2> kProcess{"exit", "restart"};
constexpr std::array<std::string_view, 1> kResources{"close"};
constexpr std::array<std::string_view, 12> kTray{"get_by_id",
                                                 "new",
                                                 "remove_by_id",
                                                 "set_icon",
                                                 "set_icon_as_template",
                                                 "set_icon_with_as_template",
                                                 "set_menu",
                                                 "set_show_menu_on_left_click",
                                                 "set_temp_dir_path",
                                                 "set_title",
                                                 "set_tooltip",
                                                 "set_visible"};
constexpr std::array<std::string_view, 5> kWebview{"create_webview_window", "get_all_webviews",
                                                   "internal_toggle_devtools", "webview_position",
                                                   "webview_size"};
constexpr std::array<std::string_view, 37> kWindow{"activity_name",
                                                   "available_monitors",
                                                   "close",
                                                   "create",
                                                   "current_monitor",
                                                   "cursor_position",
                                                   "destroy",
                                                   "get_all_windows",
                                                   "hide",
                                                   "inner_position",
                                                   "inner_size",
                                                   "internal_toggle_maximize",
                                                   "is_always_on_top",
                                                   "is_closable",
                                                   "is_decorated",
                                                   "is_enabled",
                                                   "is_focused",
                                                   "is_fullscreen",
                                                   "is_maximizable",
                                                   "is_maximized",
                                                   "is_minimizable",
                                                   "is_minimized",
                                                   "is_resizable",
                                                   "is_visible",
                                                   "minimize",
                                                   "monitor_from_point",
                                                   "outer_position",
                                                   "outer_size",
                                                   "primary_monitor",
                                                   "scale_factor",
                                                   "scene_identifier",
                                                   "set_focus",
                                                   "set_fullscreen",
                                                   "start_dragging",
                                                   "theme",
                                                   "title",
                                                   "toggle_maximize"};

// Commands granted to "main" only.
constexpr std::array<std::string_view, 3> kAutostart{"disable", "enable", "is_enabled"};
constexpr std::array<std::string_view, 1> kDrag{"start_drag"};
constexpr std::array<std::string_view, 2> kUpdater{"check", "download_and_install"};
constexpr std::array<std::string_view, 2> kUpload{"append", "discard"};
constexpr std::array<std::string_view, 1> kWebviewMain{"set_webview_zoom"};

constexpr std::array<Grant, 19> kGrants{{
    {"app", kApp, kAppWindows},
    {"clipboard-manager", kClipboard, kAppWindows},
    {"dialog", kDialog, kAppWindows},
    {"event", kEvent, kAppWindows},
    {"image", kImage, kAppWindows},
    {"menu", kMenu, kAppWindows},
    {"opener", kOpener, kAppWindows},
    {"path", kPath, kAppWindows},
    {"process", kProcess, kAppWindows},
    {"resources", kResources, kAppWindows},
    {"tray", kTray, kAppWindows},
    {"webview", kWebview, kAppWindows},
    {"window", kWindow, kAppWindows},
    {"autostart", kAutostart, kMainWindow},
    {"drag", kDrag, kMainWindow},
    {"tray", kTray, kMainWindow},
    {"updater", kUpdater, kMainWindow},
    {"upload", kUpload, kMainWindow},
    {"webview", kWebviewMain, kMainWindow},
}};

constexpr std::array<std::string_view, 4> kOpenerScope{"mailto:*", "tel:*", "http://*", "https://*"};

// Splits "plugin:<plug-in>|<command>"; false when the key has another form.
bool split_key(std::string_view key, std::string_view& plugin, std::string_view& command) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!key.starts_with(kPrefix)) return false;
    key.remove_prefix(kPrefix.size());
    auto bar = key.find('|');
    if (bar == std::string_view::npos) return false;
    plugin = key.substr(0, bar);
    command = key.substr(bar + 1);
    return !plugin.empty() && !command.empty();
}

}  // namespace

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking to the last '*'.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Status check_plugin_permission(std::string_view key, std::string_view label) {
    std::string_view plugin, command;
    if (split_key(key, plugin, command)) {
        for (const Grant& grant : kGrants) {
            if (grant.plugin != plugin) continue;
            if (std::find(grant.commands.begin(), grant.commands.end(), command) == grant.commands.end())
                continue;
            for (std::string_view pattern : grant.windows) {
                if (window_pattern_matches(pattern, label)) return {};
            }
        }
    }
    return make_error("Command " + std::string(key) + " not allowed by ACL");
}

std::size_t allowed_command_count() {
    std::size_t count = 0;
    for (const Grant& grant : kGrants) {
        for (std::string_view command : grant.commands) {
            // A key granted by both capabilities counts once.
            bool seen = false;
            for (const Grant& earlier : kGrants) {
                if (&earlier == &grant) break;
                if (earlier.plugin == grant.plugin &&
                    std::find(earlier.commands.begin(), earlier.commands.end(), command) !=
                        earlier.commands.end())
                    seen = true;
            }
            if (!seen) ++count;
        }
    }
    return count;
}

bool opener_url_allowed(std::string_view url) {
    return std::any_of(kOpenerScope.begin(), kOpenerScope.end(),
                       [&](std::string_view pattern) { return window_pattern_matches(pattern, url); });
}

}  // namespace quorv::shell
