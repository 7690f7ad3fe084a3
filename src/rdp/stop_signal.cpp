#include "rdp/stop_signal.hpp"

#include <vector>

namespace quorv::rdp {

void StopSignal::raise() {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        if (raised_.exchange(true, std::memory_order_acq_rel)) return;
        for (auto& [id, fn] : wakers_) wake.push_back(fn);
        waking_ = true;
        raiser_ = std::this_thread::get_id();
    }
    for (auto& fn : wake) fn();
    {
        std::lock_guard lock(mutex_);
        waking_ = false;
    }
    woken_.notify_all();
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
    std::unique_lock lock(mutex_);
    wakers_.erase(id);
    // A wake-up running on another thread may still touch what its owner is about to free; one
    // that removes itself (or another) on the raising thread must not wait for itself.
    if (raiser_ != std::this_thread::get_id()) woken_.wait(lock, [&] { return !waking_; });
}

}  // namespace quorv::rdp
