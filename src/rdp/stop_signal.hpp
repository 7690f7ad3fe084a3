// A one-way stop signal shared between the application and a session thread: raised once, seen by
// every waiter. Waiters register a wake-up that runs (on the raising thread) when it is raised.
// remove_waker returns only when no wake-up is running on another thread, so a waiter may let go of
// what its wake-up touches as soon as it has removed it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quorv::rdp {

class StopSignal {
  public:
    void raise();
    bool raised() const { return raised_.load(std::memory_order_acquire); }

    // Runs `wake` when the signal is raised (at once when it already is); returns the id that
    // remove_waker takes.
    std::uint64_t add_waker(std::function<void()> wake);
    void remove_waker(std::uint64_t id);

  private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::function<void()>> wakers_;
    std::condition_variable woken_;  // the wake-ups of raise() have all returned
    bool waking_ = false;
    std::thread::id raiser_;
};

// Keeps a waker registered for the lifetime of a scope.
class ScopedWaker {
  public:
    ScopedWaker(StopSignal& signal, std::function<void()> wake)
        : signal_(signal), id_(signal.add_waker(std::move(wake))) {}
    ~ScopedWaker() { signal_.remove_waker(id_); }
    ScopedWaker(const ScopedWaker&) = delete;
    ScopedWaker& operator=(const ScopedWaker&) = delete;

  private:
    StopSignal& signal_;
    std::uint64_t id_;
};

}  // namespace quorv::rdp
