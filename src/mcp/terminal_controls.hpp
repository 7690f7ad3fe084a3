// The controls a terminal acts on in its output, found one at a time: ESC sequences (CSI, the
// string controls OSC, DCS, SOS, PM and APC, and the escapes with intermediates) and their 8-bit
// C1 forms as UTF-8 (C2 80 to C2 9F). The plain text of the output and the line a terminal shows
// are both read with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorv::mcp {

struct TerminalControl {
    // The index after the control (the end of the text when it is cut off there).
    std::size_t end = 0;
    // A CSI sequence: its parameter and intermediate bytes and its final byte; `final_byte` is 0
    // when the sequence ends early (a byte that belongs in none, or the end of the text).
    bool csi = false;
    std::string_view params;
    char final_byte = 0;
};

// The control that starts at `s[i]`; none when no control starts there.
std::optional<TerminalControl> terminal_control_at(std::string_view s, std::size_t i);

}  // namespace quorv::mcp
