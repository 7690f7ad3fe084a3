#include "rdp/stop_signal.hpp"

#include <vector>

namespace quorv::rdp {

void StopSignal::raise() {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        if (raised_.exchange(true, std::memory_order_acq_rel)) return;
        for (auto& [id, fn] : wakers_) wake.push_back(fn);
    }
    for (auto& fn : wake) fn();
}

std::uint64_t StopSignal::add_waker(std::function<void()> wake) {
    std::unique_lock lock(mutex_);
    const std::uint64_t id = next_id_++;
    if (raised_.load(std::memory_order_acquire)) {
        lock.unlock();
        wake();
        return id;
    }
    wakers_.emplace(id, std::move(wake));
    return id;
}

void StopSignal::remove_waker(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
}

}  // namespace quorv::rdp
