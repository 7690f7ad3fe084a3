// Helpers for the runtime tests: waiting for a condition without timed assertions, and tracking spawned
// tasks.
#pragma once

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

namespace quorv::runtime::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Waits (from a non-worker thread) until `ready` holds; gives up after a long safety limit so that a
// broken primitive fails the test instead of hanging it.
inline bool eventually(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Lets other tasks run; may resume on another worker thread.
inline asio::awaitable<void> yield() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

inline asio::awaitable<void> sleep(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// Spawned tasks counted down as they finish; a task that throws counts as failed.
class TaskGroup {
  public:
    explicit TaskGroup(Runtime& rt) : rt_(rt) {}

    void spawn(asio::awaitable<void> task) {
        ++pending_;
        rt_.spawn(track(std::move(task), *this));
    }
    // True once every task has finished.
    bool wait() {
        return eventually([this] { return pending_ == 0; });
    }
    int pending() const { return pending_; }
    int failed() const { return failed_; }

  private:
    static asio::awaitable<void> track(asio::awaitable<void> task, TaskGroup& group) {
        try {
            co_await std::move(task);
        } catch (...) {
            ++group.failed_;
        }
        --group.pending_;
    }

    Runtime& rt_;
    std::atomic<int> pending_{0};
    std::atomic<int> failed_{0};
};

}  // namespace quorv::runtime::testing
