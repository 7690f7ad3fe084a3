#include "mcp/terminal_controls.hpp"

namespace quorv::mcp {

namespace {

// Where a string control (OSC, DCS, SOS, PM, APC) whose content starts at `i` ends: after BEL, ESC
// \ or the 8-bit ST, or after CAN or SUB, which abort it; the end of the text when none comes.
std::size_t after_string_control(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0x07 || b == 0x18 || b == 0x1A) return i + 1;
        if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C) return i + 2;
        ++i;
    }
    return i;
}

// A control that is not CSI, ending before `end`.
TerminalControl plain_control(std::size_t end) {
    TerminalControl control;
    control.end = end;
    return control;
}

// The CSI sequence whose parameters start at `i`.
TerminalControl csi_at(std::string_view s, std::size_t i) {
    const std::size_t start = i;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x40 && b <= 0x7E) return TerminalControl{i + 1, true, s.substr(start, i - start), s[i]};
        if (b < 0x20 || b > 0x3F) break;  // not a parameter or intermediate: the sequence ends here
        ++i;
    }
    return TerminalControl{i, true, s.substr(start, i - start), 0};
}

bool starts_string_control(char c) {
    return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

}  // namespace

std::optional<TerminalControl> terminal_control_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1B) {
        if (i + 1 >= s.size()) return plain_control(s.size());
        const char next = s[i + 1];
        if (next == '[') return csi_at(s, i + 2);
        if (starts_string_control(next)) return plain_control(after_string_control(s, i + 2));
        // ESC, intermediates (0x20 to 0x2F), one final byte.
        i += 1;
        while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 &&
               static_cast<unsigned char>(s[i]) <= 0x2F)
            ++i;
        if (i < s.size()) ++i;
        return plain_control(i);
    }
    if (b == 0xC2 && i + 1 < s.size()) {
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < 0x80 || c1 > 0x9F) return std::nullopt;
        if (c1 == 0x9B) return csi_at(s, i + 2);
        if (c1 == 0x9D || c1 == 0x90 || c1 == 0x98 || c1 == 0x9E || c1 == 0x9F)
            return plain_control(after_string_control(s, i + 2));
        return plain_control(i + 2);  // the other C1 controls stand alone
    }
    return std::nullopt;
}

}  // namespace quorv::mcp
