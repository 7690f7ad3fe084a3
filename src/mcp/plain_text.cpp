/*
 * Prepares terminal text for two readers in opposite ways: one function drops control sequences,
 * the other keeps each hidden character but spells it out visibly. Both walk the string once from
 * the left and copy everything else byte for byte.
 */
#include "mcp/plain_text.hpp"

#include <cstdio>

#include "mcp/terminal_controls.hpp"
#include "text/utf8.hpp"

namespace quorv::mcp {

std::string without_terminal_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Sequences are matched before single controls: dropping ESC alone from "\x1b[31mred"
        // would leave "[31mred" in the text.
        if (const auto control = terminal_control_at(s, i)) {
            i = control->end;
            continue;
        }
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) {
            ++i;
            continue;
        }
        out += s[i];
        ++i;
    }
    return out;
}

namespace {

bool hidden(char32_t c) {
    // Tab and line feed count as hidden too, so the displayed text stays on one line.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F ||
           c == 0x1160 || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           (c >= 0xE0000 && c <= 0xE007F);
}

std::string escape_of(char32_t c) {
    switch (c) {
        case 0x09:
            return "\\t";
        case 0x0A:
            return "\\n";
        case 0x0D:
            return "\\r";
        case 0x1B:
            return "\\e";
        case 0x00:
            return "\\0";
        default:
            break;
    }
    char buf[16];
    if (c <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
    else
        std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(c));
    return buf;
}

}  // namespace

std::string escaped_for_display(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const text::CodePoint cp = text::code_point_at(text, i);
        if (hidden(cp.value)) {
            // Reverse video around the escape, so that a backslash the agent typed never looks like one.
            out += "\x1b[7m";
            out += escape_of(cp.value);
            // Code 27 ends reverse video only; other attributes set around the text stay on.
            out += "\x1b[27m";
        } else {
            out.append(text.substr(i, cp.length));
        }
        i += cp.length;
    }
    return out;
}

}  // namespace quorv::mcp
