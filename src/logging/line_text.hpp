// How record texts go into a log line: control characters escaped so that a logged value can
// neither start a line of its own nor reach the terminal as an escape sequence, and long texts
// cut so that one record stays one readable line. The record itself keeps its text unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::logging {

// A message is cut after this many bytes of its text, a field value or span value after
// kMaxValueBytes; the cut ends at a character boundary and says how much was left out.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024;
inline constexpr std::size_t kMaxValueBytes = 4 * 1024;

// Appends `text` to `out`: line feed and carriage return as "\n" and "\r", the other C0
// controls (tab excepted), DEL and bytes that are not UTF-8 as "\xHH", the C1 controls, the
// line and paragraph separators and the bidirectional overrides as "\u{HHHH}". Text beyond
// `max_bytes` is replaced by "…[N more bytes]".
void append_escaped(std::string& out, std::string_view text, std::size_t max_bytes);

}  // namespace quorv::logging
