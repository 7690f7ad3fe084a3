/*
 * Pins down which plug-in commands each window label may call, which URLs may be opened, how label
 * patterns match and what the application manifest holds. Most permission cases go through one
 * helper that reduces the check to yes or no, while one test reads the refusal text itself. The
 * tests share no state, so they can run in any order. A change to the granted commands can show up
 * twice: in a case that names the command and in the total count.
 */
#include "shell/capabilities.hpp"

#include <gtest/gtest.h>

#include "shell/manifest.hpp"
#include "update/minisign.hpp"
#include "update/update_check.hpp"

namespace quorv::shell {
namespace {

// The refusal message is dropped here, so false does not tell an ungranted command from a
// malformed key or an unknown label; the loops therefore print the key or label when a case fails.
bool allowed(std::string_view key, std::string_view window) {
    return check_plugin_permission(key, window).ok();
}

TEST(Capabilities, EditorWindowsLackTheMainOnlyCommands) {
    for (const char* key : {"plugin:updater|check", "plugin:autostart|enable", "plugin:drag|start_drag",
                            "plugin:webview|set_webview_zoom"}) {
        EXPECT_TRUE(allowed(key, "main")) << key;
        EXPECT_FALSE(allowed(key, "editor-window")) << key;
        EXPECT_FALSE(allowed(key, "editor-1")) << key;
    }
}

TEST(Capabilities, UnknownLabelsMayCallNoPluginCommand) {
    // Near misses of the real labels: "editor" lacks the hyphen, "mainx" and "xmain" merely
    // contain "main", and "Editor-1" differs in case. Labels are compared whole and
    // case-sensitively.
    for (const char* window : {"editor", "other", "", "mainx", "xmain", "Editor-1"}) {
        EXPECT_FALSE(allowed("plugin:event|listen", window)) << window;
        EXPECT_FALSE(allowed("plugin:process|exit", window)) << window;
    }
    // The hyphen completes the prefix, and nothing has to follow it.
    EXPECT_TRUE(allowed("plugin:event|listen", "editor-"));
}

TEST(Capabilities, WindowCommandTable) {
    // These stay refused even to the main window although the related toggle_maximize is granted
    // below: a grant covers one exact command, not similar ones.
    for (const char* cmd : {"maximize", "unmaximize", "show", "set_size", "set_title"}) {
        std::string key = std::string("plugin:window|") + cmd;
        EXPECT_FALSE(allowed(key, "main")) << key;
        EXPECT_FALSE(allowed(key, "editor-window")) << key;
    }
    for (const char* cmd : {"toggle_maximize", "minimize", "start_dragging", "close"}) {
        std::string key = std::string("plugin:window|") + cmd;
        EXPECT_TRUE(allowed(key, "main")) << key;
        EXPECT_TRUE(allowed(key, "editor-window")) << key;
    }
}

TEST(Capabilities, ClipboardOpenerUpdaterProcess) {
    EXPECT_TRUE(allowed("plugin:clipboard-manager|read_text", "editor-window"));
    EXPECT_TRUE(allowed("plugin:clipboard-manager|write_text", "main"));
    for (const char* cmd : {"read_image", "write_image", "write_html", "clear", "write_secret"}) {
        EXPECT_FALSE(allowed(std::string("plugin:clipboard-manager|") + cmd, "main")) << cmd;
    }
    EXPECT_FALSE(allowed("plugin:opener|open_path", "main"));
    EXPECT_FALSE(allowed("plugin:opener|reveal_item_in_dir", "main"));
    EXPECT_TRUE(allowed("plugin:opener|open_url", "editor-window"));
    // The two halves are refused although download_and_install is granted, so a key that is merely
    // the beginning of a granted one does not pass.
    EXPECT_FALSE(allowed("plugin:updater|download", "main"));
    EXPECT_FALSE(allowed("plugin:updater|install", "main"));
    EXPECT_TRUE(allowed("plugin:updater|download_and_install", "main"));
    for (const char* window : {"main", "editor-window"}) {
        EXPECT_TRUE(allowed("plugin:process|exit", window));
        EXPECT_TRUE(allowed("plugin:process|restart", window));
    }
}

TEST(Capabilities, RefusalSentenceAndMalformedKeys) {
    auto refused = check_plugin_permission("plugin:window|maximize", "main");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Command plugin:window|maximize not allowed by ACL");
    // Three broken shapes: no command after the plug-in name, no "plugin:" prefix, and an empty
    // plug-in name.
    EXPECT_FALSE(allowed("plugin:window", "main"));
    EXPECT_FALSE(allowed("window|close", "main"));
    EXPECT_FALSE(allowed("plugin:|close", "main"));
}

TEST(Capabilities, TableHoldsTheGrantedKeys) {
    // The count is exact, so adding or removing a grant must change this number even when no case
    // names the command.
    EXPECT_EQ(allowed_command_count(), 121u);
    // The primary selection goes with the clipboard, for the application's windows.
    for (const char* window : {"main", "editor-window"}) {
        EXPECT_TRUE(allowed("plugin:clipboard-manager|read_primary", window)) << window;
        EXPECT_TRUE(allowed("plugin:clipboard-manager|write_primary", window)) << window;
    }
    // Files handed over for upload come only from the main window, where the explorer is.
    for (const char* key : {"plugin:upload|append", "plugin:upload|discard"}) {
        EXPECT_TRUE(allowed(key, "main")) << key;
        EXPECT_FALSE(allowed(key, "editor-window")) << key;
    }
}

TEST(Capabilities, OpenerScope) {
    for (const char* url :
         {"https://quorv.dev/docs", "http://127.0.0.1:1/", "mailto:a@b.c", "tel:+4912345"}) {
        EXPECT_TRUE(opener_url_allowed(url)) << url;
    }
    for (const char* url :
         {"file:///etc/passwd", "ftp://host/x", "javascript:alert(1)", "", "HTTPS://x", "https:/x"}) {
        EXPECT_FALSE(opener_url_allowed(url)) << url;
    }
}

TEST(WindowPatterns, Glob) {
    EXPECT_TRUE(window_pattern_matches("editor-*", "editor-"));
    EXPECT_TRUE(window_pattern_matches("editor-*", "editor-window"));
    EXPECT_FALSE(window_pattern_matches("editor-*", "editor"));
    // The first star takes "xx" and the second "yy", leaving the final "c" to match itself;
    // without that "c" the next case fails.
    EXPECT_TRUE(window_pattern_matches("a*b*c", "axxbyyc"));
    EXPECT_FALSE(window_pattern_matches("a*b*c", "axxbyy"));
    EXPECT_TRUE(window_pattern_matches("*", ""));
    EXPECT_FALSE(window_pattern_matches("main", "main2"));
}

TEST(Manifest, MainWindowAndUpdaterSettings) {
    const auto& m = app_manifest();
    EXPECT_EQ(m.identifier, "com.quorv.desktop");
    EXPECT_EQ(m.version, "0.8.7");
    ASSERT_EQ(m.windows.size(), 1u);
    EXPECT_EQ(m.windows[0].label, "main");
    EXPECT_EQ(m.windows[0].url, "index.html");
    EXPECT_EQ(m.windows[0].width, 1280.0);
    EXPECT_EQ(m.windows[0].min_height, 600.0);
    EXPECT_FALSE(m.windows[0].decorations);
    EXPECT_EQ(m.updater.pubkey.size(), 152u);
    EXPECT_TRUE(m.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(m.updater.endpoints[0].ends_with("/releases/latest/download/latest.json"));
    EXPECT_NE(updater_settings_json().find(m.updater.pubkey), std::string_view::npos);
    // The update check command asks the same feed, and the key is a readable minisign key.
    EXPECT_EQ(m.updater.endpoints[0], update::kFeedUrl);
    auto settings = updater_settings();
    // Comparing the whole vector also fails if a second endpoint is added, which a look at the
    // first element would miss.
    EXPECT_EQ(settings.endpoints, std::vector<std::string>{std::string(update::kFeedUrl)});
    EXPECT_TRUE(settings.require_signed_version);
    EXPECT_TRUE(update::read_public_key(settings.pubkey).ok());
}

}  // namespace
}  // namespace quorv::shell
