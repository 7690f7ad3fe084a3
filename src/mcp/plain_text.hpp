// Terminal output as text: the escape sequences a terminal acts on (CSI, OSC, DCS and the other
// string controls, two- and three-byte escapes, their 8-bit C1 forms), carriage returns and the
// other C0 controls but tab and line feed are removed. Redaction and prompt detection read this
// text; the ring keeps the bytes as they came.
#pragma once

#include <string>
#include <string_view>

namespace quorv::mcp {

std::string without_terminal_controls(std::string_view bytes);

// The escapes of the approval prompt for one line of text typed into a terminal: C0 and C1
// controls, DEL, bidirectional marks and isolates, zero-width and invisible characters, variation
// selectors, tag characters and the line and paragraph separators become `\n`, `\t`, `\r`, `\e`,
// `\0`, `\xHH` or `\u{HHHH}`. A backslash stays itself.
std::string escaped_for_display(std::string_view text);

}  // namespace quorv::mcp
