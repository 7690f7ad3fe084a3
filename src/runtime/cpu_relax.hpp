// cpu_relax(): the pause between two looks at a value another thread is about to change.
#pragma once

#include <thread>

namespace quorv::runtime {

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace quorv::runtime
