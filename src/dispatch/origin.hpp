// Where calls come from: one page's connection. It tells a running call whether the page is still
// there, and it bounds how many Task calls of that page run at once; calls beyond the bound wait
// in order rather than being refused (a page may have any number of calls outstanding).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorv::dispatch {

class CallOrigin {
  public:
    // Task calls of one page that run at the same time; later ones wait for a free place.
    static constexpr std::size_t kDefaultRunningLimit = 8;

    explicit CallOrigin(std::size_t running_limit = kDefaultRunningLimit);
    CallOrigin(const CallOrigin&) = delete;
    CallOrigin& operator=(const CallOrigin&) = delete;

    // False once the page's connection has closed.
    bool open() const noexcept { return open_.load(std::memory_order_acquire); }
    // The connection closed: calls that change nothing are dropped from now on.
    void close() noexcept { open_.store(false, std::memory_order_release); }

    // Runs `start` now when fewer than the limit run, else queues it behind the others. Every
    // started call reports its end with finished().
    void admit(std::function<void()> start);
    // One started call ended: the next queued one starts (outside the lock).
    void finished();

    std::size_t running() const;
    std::size_t waiting() const;

  private:
    const std::size_t limit_;
    std::atomic<bool> open_{true};
    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace quorv::dispatch
