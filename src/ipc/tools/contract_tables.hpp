// The parts of the front end's contract that no described record declares: the shell's plug-in
// commands (shell/shell_plugins.cpp, shell/updater_plugin.cpp, desktop/window_services.cpp read
// their arguments from the JSON object by hand) and the stream channels of some commands. Keep
// these in step with those files. The events are declared by their areas (ipc/events/declared.hpp).
#pragma once

#include <string_view>

namespace quorv::ipc::contract {

struct PluginCommand {
    std::string_view name;
    std::string_view args;
    std::string_view reply;
};

inline constexpr std::string_view kNoArgs = "Record<string, never>";
inline constexpr std::string_view kFileFilters = "{ name: string; extensions: string[] }[]";

inline constexpr PluginCommand kPluginCommands[] = {
    {"plugin:app|version", kNoArgs, "string"},
    {"plugin:app|shell_version", kNoArgs, "string"},
    {"plugin:app|name", kNoArgs, "string"},
    {"plugin:app|identifier", kNoArgs, "string"},
    {"plugin:app|bundle_type", kNoArgs, "null"},
    {"plugin:app|supports_multiple_windows", kNoArgs, "boolean"},
    {"plugin:app|register_listener", "Record<string, unknown>", "null"},
    {"plugin:app|remove_listener", "Record<string, unknown>", "null"},
    {"plugin:event|listen", "{ event: string; target?: unknown; handler?: unknown }", "number"},
    {"plugin:event|unlisten", "{ event: string; eventId?: number }", "null"},
    {"plugin:event|emit", "{ event: string; payload?: unknown }", "null"},
    {"plugin:event|emit_to",
     "{ target: string | { kind: string; label: string }; event: string; payload?: unknown }", "null"},
    {"plugin:autostart|enable", kNoArgs, "null"},
    {"plugin:autostart|disable", kNoArgs, "null"},
    {"plugin:autostart|is_enabled", kNoArgs, "boolean"},
    {"plugin:process|exit", "{ code?: number }", "null"},
    {"plugin:process|restart", kNoArgs, "null"},
    {"plugin:updater|check", kNoArgs, "{ version: string; body?: string | null; rid?: number } | null"},
    {"plugin:updater|download_and_install", "{ onEvent: unknown; rid?: number }", "null"},
    {"plugin:dialog|open",
     "{ options: { title?: string; multiple?: boolean; directory?: boolean; defaultPath?: string; filters?: "
     "{ name: string; extensions: string[] }[] } }",
     "string | string[] | null"},
    {"plugin:dialog|save",
     "{ options: { title?: string; defaultPath?: string; filters?: { name: string; extensions: string[] }[] "
     "} }",
     "string | null"},
    {"plugin:dialog|message",
     "{ message: string; options?: { title?: string; kind?: 'info' | 'warning' | 'error'; buttons?: string } "
     "}",
     "boolean"},
    {"plugin:clipboard-manager|write_text", "{ text: string }", "null"},
    {"plugin:clipboard-manager|read_text", kNoArgs, "string"},
    {"plugin:clipboard-manager|write_primary", "{ text: string }", "null"},
    {"plugin:clipboard-manager|read_primary", kNoArgs, "string"},
    {"plugin:opener|open_url", "{ url: string }", "null"},
    {"plugin:opener|open_path", "{ path: string }", "null"},
    {"plugin:window|minimize", "{ label?: string }", "null"},
    {"plugin:window|toggle_maximize", "{ label?: string }", "null"},
    {"plugin:window|internal_toggle_maximize", "{ label?: string }", "null"},
    {"plugin:window|set_fullscreen", "{ label?: string; value: boolean }", "null"},
    {"plugin:window|start_dragging", "{ label?: string }", "null"},
    {"plugin:window|close", "{ label?: string }", "null"},
    {"plugin:window|destroy", "{ label?: string }", "null"},
    {"plugin:window|hide", "{ label?: string }", "null"},
    {"plugin:window|set_focus", "{ label?: string }", "null"},
    {"plugin:window|is_maximized", "{ label?: string }", "boolean"},
    {"plugin:window|is_minimized", "{ label?: string }", "boolean"},
    {"plugin:window|is_fullscreen", "{ label?: string }", "boolean"},
    {"plugin:window|is_visible", "{ label?: string }", "boolean"},
    {"plugin:window|is_decorated", "{ label?: string }", "boolean"},
    {"plugin:webview|set_webview_zoom", "{ label?: string; value: number }", "null"},
    {"plugin:path|resolve_directory", "{ directory: number }", "string"},
    {"plugin:path|join", "{ paths: string[] }", "string"},
    {"plugin:drag|start_drag",
     "{ item: string[] | string; image?: string; options?: { mode?: 'copy' | 'move' }; onEvent?: unknown }",
     "{ result: 'Dropped' | 'Cancelled' }"},
    {"plugin:upload|append", "{ id: string; name: string; data: string; first: boolean }", "string"},
    {"plugin:upload|discard", "{ id: string; name: string }", "null"},
};

// Stream channels a command takes besides its record (read with `dispatch::channel_arg`): the
// page passes a `Channel` made by `createChannel` under this name.
struct ChannelArgument {
    std::string_view command;
    std::string_view name;
    std::string_view message;
};

inline constexpr ChannelArgument kChannelArguments[] = {
    {"rdp_connect", "onFrame", "unknown"},
    {"vnc_connect", "onFrame", "unknown"},
    {"ctr_logs", "onData", "string"},
    {"ctr_logs_files", "onData", "string"},
    {"k8s_logs", "onData", "string"},
    {"k8s_logs_files", "onData", "string"},
    {"sftp_list_dir_stream", "onEntries", "string"},
};

}  // namespace quorv::ipc::contract
