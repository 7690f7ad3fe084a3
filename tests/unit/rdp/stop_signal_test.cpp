// The stop signal's wake-ups against their owners: an owner that removes its wake-up may free what
// the wake-up touches, even while another thread is raising the signal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "rdp/stop_signal.hpp"

namespace quorv::rdp {
namespace {

using namespace std::chrono_literals;

TEST(StopSignalTest, RemovingAWakerWaitsForItsRunningWakeUp) {
    StopSignal stop;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    const auto id = stop.add_waker([&] {
        started = true;
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    std::thread raiser([&] { stop.raise(); });
    while (!started) std::this_thread::yield();
    stop.remove_waker(id);
    // What the wake-up touches may now be freed: it has returned.
    EXPECT_TRUE(finished);
    raiser.join();
}

TEST(StopSignalTest, WakeUpsMayRemoveWakersOnTheRaisingThreadAndLaterOnesNeverRun) {
    StopSignal stop;
    std::uint64_t first = 0;
    int calls = 0;
    first = stop.add_waker([&] {
        ++calls;
        stop.remove_waker(first);  // on the raising thread: returns at once
    });
    stop.raise();
    EXPECT_EQ(calls, 1);
    stop.raise();  // once only
    EXPECT_EQ(calls, 1);
    // A waker added after the raise runs at once, on the adding thread.
    int late = 0;
    stop.remove_waker(stop.add_waker([&] { ++late; }));
    EXPECT_EQ(late, 1);
}

TEST(StopSignalTest, AScopedWakerRemovedBeforeTheRaiseIsNeverCalled) {
    StopSignal stop;
    int calls = 0;
    {
        ScopedWaker waker(stop, [&] { ++calls; });
    }
    stop.raise();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quorv::rdp
