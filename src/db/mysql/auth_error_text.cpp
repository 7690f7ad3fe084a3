/*
 * Turns a driver error into the text shown to the user, and recognises, from the wording alone, a
 * login plugin the driver cannot use. The name search tries three fixed phrasings in turn and
 * yields an empty string when none fits. A name found that way decides the result before the
 * error's kind is looked at. It is then mapped to a readable method and built into the advice.
 * Without a name, the kind picks the server's message, a fixed time-out text or the display text.
 */
#include "db/mysql/auth_error_text.hpp"

#include <array>
#include <utility>

namespace quorv::db {
namespace {

constexpr std::string_view kUnknownPlugin = "unknown authentication plugin: ";
// Connector/C's text when it cannot load the plugin the server asked for.
constexpr std::string_view kPluginPrefix = "Plugin ";
constexpr std::string_view kPluginCannotLoad = " could not be loaded";
// Its text for a plugin outside the connection's list of allowed login methods.
constexpr std::string_view kRestrictedPrefix = "Authentication plugin '";
constexpr std::string_view kRestrictedSuffix = "' couldn't be found in restricted_auth plugin list";

// Any Unicode white space, decoded from UTF-8 (an invalid byte is not white space).
bool is_space_at(std::string_view text, std::size_t at, std::size_t& width) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Set before any return, so a caller can step on by width even after false: an ASCII or
    // malformed byte advances one, a decoded character its full length.
    width = 1;
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return true;
    if (c < 0x80) return false;
    char32_t cp = 0;
    std::size_t len = 0;
    if ((c & 0xe0) == 0xc0) {
        cp = c & 0x1f;
        len = 2;
    } else if ((c & 0xf0) == 0xe0) {
        cp = c & 0x0f;
        len = 3;
    } else if ((c & 0xf8) == 0xf0) {
        cp = c & 0x07;
        len = 4;
    } else {
        return false;
    }
    if (at + len > text.size()) return false;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xc0) != 0x80) return false;
        // Each continuation byte adds six bits: C2 A0 starts as 2 and becomes (2 << 6) | 0x20 =
        // 0xA0, the no-break space, with width 2.
        cp = (cp << 6) | (b & 0x3f);
    }
    width = len;
    return cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// The first white-space separated word of `text`; `text` itself when it has none.
std::string first_word(std::string_view text) {
    std::size_t at = 0;
    std::size_t width = 1;
    while (at < text.size() && is_space_at(text, at, width)) at += width;
    std::size_t end = at;
    while (end < text.size() && !is_space_at(text, end, width)) end += width;
    if (end == at) return std::string(text);
    return std::string(text.substr(at, end - at));
}

// Plugin names must match exactly. The phrases are worded to follow "The server offered ", and the
// views point at string literals, so they outlive the call.
std::string_view method_of(std::string_view plugin) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMethods{{
        {"dialog", "PAM"},
        {"auth_pam", "PAM"},
        {"unix_socket", "the server's own system accounts (unix_socket)"},
        {"auth_socket", "the server's own system accounts (unix_socket)"},
        {"client_ed25519", "ed25519 keys"},
        {"auth_gssapi_client", "Windows or Kerberos sign-in (GSSAPI)"},
    }};
    for (const auto& [name, method] : kMethods)
        if (name == plugin) return method;
    return "a method Quorv does not support";
}

}  // namespace

std::string unusable_plugin_name(std::string_view display) {
    if (const auto at = display.find(kUnknownPlugin); at != std::string_view::npos) {
        auto rest = display.substr(at + kUnknownPlugin.size());
        // The phrase may occur twice. Cutting at the second keeps a name that runs straight into
        // it whole: "dialogunknown authentication plugin: dialog" yields "dialog".
        if (const auto again = rest.find(kUnknownPlugin); again != std::string_view::npos)
            rest = rest.substr(0, again);
        return first_word(rest);
    }
    // "Authentication plugin 'NAME' couldn't be found in restricted_auth plugin list."
    if (const auto at = display.find(kRestrictedPrefix); at != std::string_view::npos) {
        const auto name_at = at + kRestrictedPrefix.size();
        const auto end = display.find(kRestrictedSuffix, name_at);
        // A missing suffix or an empty name is no match here, and the search goes on to the next
        // phrasing.
        if (end != std::string_view::npos && end > name_at)
            return std::string(display.substr(name_at, end - name_at));
    }
    // "Plugin NAME could not be loaded: why": the name is the word between the two pieces.
    for (auto at = display.find(kPluginPrefix); at != std::string_view::npos;
         at = display.find(kPluginPrefix, at + 1)) {
        const auto name_at = at + kPluginPrefix.size();
        const auto end = display.find(kPluginCannotLoad, name_at);
        // With no suffix after this prefix there is none after a later one either, so further
        // tries are pointless.
        if (end == std::string_view::npos) break;
        const auto name = display.substr(name_at, end - name_at);
        // A space means the prefix matched too early. In "Plugin error: Plugin dialog could not be
        // loaded" the first candidate is "error: Plugin dialog"; the next round finds "dialog".
        if (!name.empty() && name.find(' ') == std::string_view::npos) return std::string(name);
    }
    return {};
}

std::string auth_error_text(const DriverError& error) {
    // Tested ahead of the kind, so an error of kind server whose display text names such a plugin
    // gets the advice too.
    if (const auto plugin = unusable_plugin_name(error.display); !plugin.empty()) {
        const std::string gap(14, ' ');
        std::string text = "The server offered ";
        text += method_of(plugin);
        text += " (";
        text += plugin;
        text += "), which Quorv cannot use. If this account also has a password,";
        text += gap;
        text +=
            "enter it and the server will accept that instead. If it has none, connect as a user that does,";
        text += gap;
        text += "e.g. CREATE USER 'quorv'@'localhost' IDENTIFIED BY '\u2026'; and GRANT it what it needs.";
        return text;
    }
    switch (error.kind) {
        case DriverErrorKind::server:
            return error.server_message;
        case DriverErrorKind::acquire_timeout:
            return "Timed out connecting to the server";
        case DriverErrorKind::other:
            break;
    }
    return error.display;
}

}  // namespace quorv::db
