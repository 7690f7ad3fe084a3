// The allocators' process-wide settings, applied once at the very start of the process (before
// any thread exists): this process's malloc arenas, and the JavaScript heap of the web processes
// it starts for its windows.
#pragma once

#include <string_view>

namespace quorv::app {

// How many malloc arenas the process's threads share. glibc gives each busy thread an arena of its
// own (up to 8 per CPU), and memory freed in one arena is kept for that arena: a flood of terminal
// output passing through every worker thread left several partly used arenas behind. Two arenas
// keep contention low (small blocks come from each thread's cache) while bounding that growth.
inline constexpr int kMallocArenas = 2;

// The memory the JavaScript engine of the window's web process sizes its collections by, through
// its environment variable (inherited by the web processes WebKit starts). The engine lets its
// heap grow in proportion to the machine's memory before it collects; the page turns every
// terminal's output into short-lived texts (the socket's message, the event's payload), so during
// a flood a machine with many gigabytes let the web process grow by over 500 MB of garbage.
// A value set in the environment before the start is kept.
inline constexpr std::string_view kWebHeapVariable = "JSC_forceRAMSize";
inline constexpr std::string_view kWebHeapBytes = "1073741824";

// Applies the settings above; a setting the allocator refuses is left at its default.
void apply_memory_settings();

}  // namespace quorv::app
