// The allocators' process-wide settings, applied once at the very start of the process (before
// any thread exists): this process's malloc arenas, and the JavaScript heap of the web processes
// it starts for its windows.
#pragma once

#include "platform/web_heap.hpp"

namespace quorv::app {

// How many malloc arenas the process's threads share. glibc gives each busy thread an arena of its
// own (up to 8 per CPU), and memory freed in one arena is kept for that arena: a flood of terminal
// output passing through every worker thread left several partly used arenas behind. Two arenas
// keep contention low (small blocks come from each thread's cache) while bounding that growth.
inline constexpr int kMallocArenas = 2;

// The web processes' JavaScript heap setting (platform/web_heap.hpp) is put into the environment,
// unless the environment already has a value.
using platform::kWebHeapBytes;
using platform::kWebHeapVariable;

// Applies the settings above; a setting the allocator refuses is left at its default.
void apply_memory_settings();

}  // namespace quorv::app
