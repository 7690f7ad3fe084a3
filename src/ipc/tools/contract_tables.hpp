// The parts of the front end's contract that no described record declares: the shell's plug-in
// commands (shell/shell_plugins.cpp, shell/updater_plugin.cpp, desktop/window_services.cpp read
// their arguments from the JSON object by hand) and the events with their payloads. Keep these in
// step with those files; `R.` names are records of the generated contract.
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
};

struct EventName {
    std::string_view name;
    std::string_view payload;
};

// Events whose payload is a described record name it; the prompts carry the question the asking
// module built (an object with its `promptId`), written by hand there. A name with `${string}` is
// one event per connection or session. The page may listen only to the names listed here, so an
// event the page waits for is listed even while no module of this build sends it yet.
inline constexpr EventName kEvents[] = {
    {"app-quit-requested", "null"},
    {"window-close-requested", "null"},
    {"system-locked", "null"},
    {"editor-open-file", "unknown"},
    {"rdp-status-${string}", "ConnectionState"},
    {"vnc-status-${string}", "ConnectionState"},
    {"ssh-hostkey-prompt", "{ promptId: string } & Record<string, unknown>"},
    {"ssh-hostkey-prompt-closed", "string"},
    {"ssh-auth-prompt", "{ promptId: string } & Record<string, unknown>"},
    {"ssh-auth-prompt-closed", "string"},
    {"pwmanager-passphrase-prompt", "{ promptId: string } & Record<string, unknown>"},
    {"pwmanager-passphrase-prompt-closed", "string"},
    {"mcp-confirm-request", "{ promptId: string } & Record<string, unknown>"},
    {"vault-synced", "string"},
    {"ssh-connect-stage", "{ id: string; stage: string }"},
    {"ssh-hostkey-refused", "{ host: string; port: number; reason: string }"},
    {"ssh-weak-kex", "{ host: string; port: number; kex: string }"},
    {"ssh-key-refused-notice", "{ host: string; fingerprint: string; via: 'agent' | 'password' }"},
    {"ssh-log-error", "{ host: string; message: string }"},
    {"ssh-data-${string}", "string"},
    {"ssh-exit-${string}", "number | null"},
    {"pty-data-${string}", "string"},
    {"pty-exit-${string}", "{ code: number } | null"},
    {"serial-data-${string}", "string"},
    {"tauri://drag-enter", "{ paths: string[]; position: { x: number; y: number } }"},
    {"tauri://drag-over", "{ paths: string[]; position: { x: number; y: number } }"},
    {"tauri://drag-drop", "{ paths: string[]; position: { x: number; y: number } }"},
    {"tauri://drag-leave", "{ paths: string[]; position: { x: number; y: number } }"},
    {"transfer-progress-${string}",
     "{ id: string; filename: string; bytesTransferred: number; totalBytes: number; percent: number }"},
    {"transfer-complete-${string}", "null"},
    {"transfer-error-${string}", "string"},
    {"archive-total-${string}",
     "{ operationId: string; total: number; tool: string; measurable: boolean; produced: string }"},
    {"archive-output-${string}", "{ run_id: string; stream: 'stdout' | 'stderr'; data: string }"},
};

}  // namespace quorv::ipc::contract
