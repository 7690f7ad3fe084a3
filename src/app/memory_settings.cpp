#include "app/memory_settings.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace quorv::app {

void apply_memory_settings() {
    (void)::mallopt(M_ARENA_MAX, kMallocArenas);
    const std::string name(kWebHeapVariable);
    const std::string bytes(kWebHeapBytes);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): called at the start of the process, before any thread
    (void)::setenv(name.c_str(), bytes.c_str(), 0);
}

}  // namespace quorv::app
