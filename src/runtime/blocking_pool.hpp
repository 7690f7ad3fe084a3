// BlockingPool: the queue behind the runtime's blocking threads. A thread that has just finished a
// call keeps looking for the next one for a short while before it sleeps (at most one thread at a
// time does so), so that a caller issuing blocking calls back to back does not pay two thread
// wake-ups per call; a post wakes a sleeping thread only when no looking thread can take the call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "runtime/blocking_job.hpp"

namespace quorv::runtime {

class BlockingPool {
  public:
    using ErrorReport = std::function<void(std::exception_ptr)>;

    // `report` receives an exception that escapes a job (the job is then done; the thread goes on).
    explicit BlockingPool(ErrorReport report,
                          std::chrono::microseconds keep_looking = std::chrono::microseconds(100));
    // Drops the jobs not yet run.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void post(BlockingJob job);
    // Runs jobs on the calling thread until stop(); jobs still queued then are not run.
    void run();
    // Wakes every thread in run() and makes them return; later posts are dropped.
    void stop();

  private:
    BlockingJob take_locked();
    void take_lock(std::unique_lock<std::mutex>& lock);
    // When no other thread is looking, looks for a queued job without the lock until one shows up
    // or keep_looking_ has passed. True when this thread took the looking role; the caller gives
    // it back under the lock.
    bool look_for_work();

    ErrorReport report_;
    std::chrono::microseconds keep_looking_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<BlockingJob> queue_;        // guarded by mutex_
    std::size_t sleeping_ = 0;             // guarded by mutex_
    std::atomic<std::size_t> queued_{0};   // queue_.size(), readable without the lock
    std::atomic<std::size_t> looking_{0};  // changed from 1 to 0 only under mutex_
    std::atomic<bool> stopped_{false};
};

}  // namespace quorv::runtime
