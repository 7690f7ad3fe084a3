/*
 * Supplies time either from the machine's clocks or from two stored values that move only by
 * explicit calls, with each read and change of those values made under one mutex.
 */
#include "runtime/clock.hpp"

namespace quorv::runtime {

std::chrono::steady_clock::time_point SystemClock::steady_now() const {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::system_now() const {
    return std::chrono::system_clock::now();
}

Clock& system_clock() {
    // Built on the first call, and the language makes that initialization thread-safe.
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point system_start)
    : steady_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)), system_(system_start) {}

std::chrono::system_clock::time_point ManualClock::default_system_start() {
    return std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

std::chrono::system_clock::time_point ManualClock::system_now() const {
    std::lock_guard lock(mutex_);
    return system_;
}

// A step of -5 s leaves steady time alone but sets the wall clock back 5 s.
void ManualClock::advance(std::chrono::steady_clock::duration step) {
    std::lock_guard lock(mutex_);
    if (step > std::chrono::steady_clock::duration::zero()) steady_ += step;
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
}

void ManualClock::set_system_now(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    system_ = now;
}

}  // namespace quorv::runtime
