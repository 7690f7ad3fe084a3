// The allocators' and renderers' process-wide settings, applied once at the very start of the
// process (before any thread exists): this process's malloc arenas, and the JavaScript heap and
// renderer of the web processes it starts for its windows.
#pragma once

#include "platform/web_heap.hpp"

namespace quorv::app {

// How many malloc arenas the process's threads share. glibc gives each busy thread an arena of its
// own (up to 8 per CPU), and memory freed in one arena is kept for that arena: a flood of terminal
// output passing through every worker thread left several partly used arenas behind. Two arenas
// keep contention low (small blocks come from each thread's cache) while bounding that growth.
inline constexpr int kMallocArenas = 2;

// The web processes' settings (platform/web_heap.hpp) are put into the environment, each unless
// the environment already has a value: the JavaScript heap's size and collector always, the
// renderer's only where GL can only be a software rasteriser (desktop/software_gl.hpp).
using platform::kWebCollectorSettings;
using platform::kWebHeapBytes;
using platform::kWebHeapVariable;
using platform::kWebRendererValue;
using platform::kWebRendererVariable;

// Applies the settings above for this machine; a setting the allocator refuses is left at its
// default.
void apply_memory_settings();

// The same with the machine's GL told (`software_gl`: no GPU render node, or Mesa told to draw in
// software).
void apply_memory_settings(bool software_gl);

}  // namespace quorv::app
