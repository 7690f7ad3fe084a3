// Busy waiting for a value another thread is about to change: cpu_relax() between two looks, and
// spin_until() for a bounded look.
#pragma once

#include <chrono>
#include <thread>

namespace quorv::runtime {

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Looks at `ready` until it holds (true) or `limit` has passed (false). The clock is read every
// 64 looks only.
template <class Ready>
bool spin_until(Ready&& ready, std::chrono::microseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (unsigned looks = 1;; ++looks) {
        if (ready()) return true;
        cpu_relax();
        if (looks % 64 == 0 && std::chrono::steady_clock::now() >= give_up) return false;
    }
}

}  // namespace quorv::runtime
