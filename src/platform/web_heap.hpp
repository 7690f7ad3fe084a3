// The JavaScript heap setting of the windows' web processes: the program puts it into its own
// environment at start (WebKit's web processes inherit it), and it is the program's own, so the
// children it starts for the user (terminals, tools) are started without it.
#pragma once

#include <string_view>

namespace quorv::platform {

// The memory the JavaScript engine sizes its collections by. The engine lets its heap grow in
// proportion to the machine's memory before it collects; the page turns every terminal's output
// into short-lived texts, so during a flood a machine with many gigabytes let the web process grow
// by over 500 MB of garbage.
inline constexpr std::string_view kWebHeapVariable = "JSC_forceRAMSize";
inline constexpr std::string_view kWebHeapBytes = "1073741824";

// Whether an environment entry ("NAME=value") is that setting as the program makes it: a value of
// the user's own (set before the start) is handed on.
inline bool is_web_heap_entry(std::string_view entry) {
    return entry.size() == kWebHeapVariable.size() + 1 + kWebHeapBytes.size() &&
           entry.starts_with(kWebHeapVariable) && entry[kWebHeapVariable.size()] == '=' &&
           entry.ends_with(kWebHeapBytes);
}

}  // namespace quorv::platform
