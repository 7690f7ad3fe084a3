#include "app/memory_settings.hpp"

#include <malloc.h>

namespace quorv::app {

void apply_memory_settings() {
    (void)::mallopt(M_ARENA_MAX, kMallocArenas);
}

}  // namespace quorv::app
