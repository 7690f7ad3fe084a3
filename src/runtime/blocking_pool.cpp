#include "runtime/blocking_pool.hpp"

#include <utility>

#include "runtime/cpu_relax.hpp"

namespace quorv::runtime {

BlockingPool::BlockingPool(ErrorReport report, std::chrono::microseconds keep_looking)
    : report_(std::move(report)), keep_looking_(keep_looking) {}

BlockingPool::~BlockingPool() {
    std::deque<BlockingJob> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        queued_.store(0);
    }
}

void BlockingPool::post(BlockingJob job) {
    bool wake = false;
    {
        std::unique_lock lock(mutex_, std::defer_lock);
        take_lock(lock);
        if (stopped_.load(std::memory_order_relaxed)) return;  // `job` is dropped after the lock
        queue_.push_back(std::move(job));
        queued_.store(queue_.size(), std::memory_order_release);
        wake = sleeping_ > 0 && queue_.size() > looking_.load(std::memory_order_relaxed);
    }
    if (wake) wake_.notify_one();
}

BlockingJob BlockingPool::take_locked() {
    BlockingJob job = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    return job;
}

bool BlockingPool::look_for_work() {
    std::size_t nobody = 0;
    if (!looking_.compare_exchange_strong(nobody, 1)) return false;
    spin_until(
        [this] {
            return queued_.load(std::memory_order_acquire) > 0 || stopped_.load(std::memory_order_relaxed);
        },
        keep_looking_);
    return true;
}

void BlockingPool::take_lock(std::unique_lock<std::mutex>& lock) {
    // The lock is held only for a queue operation: waiting a moment for it is cheaper than
    // sleeping in the kernel and being woken by its holder.
    for (int attempt = 0; attempt < 256; ++attempt) {
        if (lock.try_lock()) return;
        cpu_relax();
    }
    lock.lock();
}

void BlockingPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped_.load(std::memory_order_relaxed)) return;
        if (!queue_.empty()) {
            BlockingJob job = take_locked();
            lock.unlock();
            try {
                job();
            } catch (...) {
                if (report_) report_(std::current_exception());
            }
            job = BlockingJob();  // whatever the job owned goes before the lock is taken again
            const bool looked = look_for_work();
            take_lock(lock);
            // Posts compare the queue with the number of looking threads under the lock, so a call
            // posted while this thread looked is either in the queue now or woke a sleeper.
            if (looked) looking_.store(0, std::memory_order_relaxed);
            continue;
        }
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
    }
}

void BlockingPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
}

}  // namespace quorv::runtime
