// The settings of the windows' web processes that the program puts into its own environment at
// start (WebKit's web processes inherit it): the JavaScript heap's size and how it is collected,
// and on a machine whose GL is a software rasteriser the way WebKit hands its frames to the
// window. They are the program's own, so the children it starts for the user (terminals, tools)
// are started without them.
#pragma once

#include <array>
#include <string_view>

namespace quorv::platform {

// The memory the JavaScript engine sizes its collections by. The engine lets its heap grow in
// proportion to the machine's memory before it collects; the page turns every terminal's output
// into short-lived texts, so during a flood a machine with many gigabytes let the web process grow
// by over 500 MB of garbage.
inline constexpr std::string_view kWebHeapVariable = "JSC_forceRAMSize";
inline constexpr std::string_view kWebHeapBytes = "1073741824";

struct WebSetting {
    std::string_view name;
    std::string_view value;
};

// How the engine collects: every collection is a whole one, and the heap may grow to one and a half
// times what lived after the last one (twice by default) before the next. With collections of the
// young objects only, a terminal flood's garbage that had outlived one of them stayed in the heap
// until the next whole collection, and the web process held far more garbage than the page's data.
inline constexpr std::array<WebSetting, 2> kWebCollectorSettings{{
    {"JSC_useGenerationalGC", "false"},
    {"JSC_smallHeapGrowthFactor", "1.5"},
}};

// Where GL can only be a software rasteriser, WebKit's renderer that hands the page's frames to
// the window as DMA buffers is turned off: the web process is then about half the size, the
// pages paint more frames and keys typed during a terminal flood echo sooner.
inline constexpr std::string_view kWebRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
inline constexpr std::string_view kWebRendererValue = "1";

namespace detail {

inline bool is_entry(std::string_view entry, std::string_view name, std::string_view value) {
    return entry.size() == name.size() + 1 + value.size() && entry.starts_with(name) &&
           entry[name.size()] == '=' && entry.ends_with(value);
}

}  // namespace detail

// Whether an environment entry ("NAME=value") is one of those settings as the program makes it: a
// value of the user's own (set before the start) is handed on.
inline bool is_web_process_entry(std::string_view entry) {
    if (detail::is_entry(entry, kWebHeapVariable, kWebHeapBytes)) return true;
    if (detail::is_entry(entry, kWebRendererVariable, kWebRendererValue)) return true;
    for (const auto& [name, value] : kWebCollectorSettings)
        if (detail::is_entry(entry, name, value)) return true;
    return false;
}

}  // namespace quorv::platform
