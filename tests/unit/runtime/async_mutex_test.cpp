/*
 * Checks that the coroutine mutex lets one task in at a time, serves waiters in order and forgets
 * those that gave up. Tests hold the lock through try_lock, let tasks queue behind it, then
 * release it and look at the queue and at whether the lock is free again.
 */
#include "runtime/async_mutex.hpp"
#include "runtime/deadline.hpp"
#include "support.hpp"

#include <vector>

namespace quorv::runtime {
namespace {

using namespace testing;

asio::awaitable<void> record_turn(AsyncMutex& mutex, std::vector<int>& order, int id) {
    auto guard = co_await mutex.lock();
    order.push_back(id);  // guarded by `mutex` itself
    co_await yield();
}

TEST(RuntimeMutexTest, WaitersTakeTheLockInArrivalOrderAcrossWorkers) {
    Runtime rt(4, 1);
    AsyncMutex mutex;
    std::vector<int> order;
    TaskGroup tasks(rt);
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    constexpr int kWaiters = 24;
    for (int id = 0; id < kWaiters; ++id) {
        tasks.spawn(record_turn(mutex, order, id));
        // Each task must be in the queue before the next is spawned; with four workers the arrival
        // order would otherwise be open.
        ASSERT_TRUE(eventually([&] { return mutex.waiting() == static_cast<std::size_t>(id + 1); }));
    }
    // Nobody may barge in while the queue is full.
    EXPECT_FALSE(mutex.try_lock());
    holder->unlock();
    ASSERT_TRUE(tasks.wait());
    std::vector<int> expected;
    for (int id = 0; id < kWaiters; ++id) expected.push_back(id);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(mutex.try_lock());
}

asio::awaitable<void> bump(Mutex<int>& counter, int times) {
    for (int i = 0; i < times; ++i) {
        auto value = co_await counter.lock();
        int seen = *value;
        co_await yield();  // another worker would overwrite the counter here without exclusion
        *value = seen + 1;
    }
}

TEST(RuntimeMutexTest, GuardedCounterStaysExactUnderContention) {
    Runtime rt(4, 1);
    Mutex<int> counter(0);
    TaskGroup tasks(rt);
    constexpr int kTasks = 40;
    constexpr int kTimes = 25;
    for (int t = 0; t < kTasks; ++t) tasks.spawn(bump(counter, kTimes));
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(tasks.failed(), 0);
    auto value = counter.try_lock();
    ASSERT_TRUE(value);
    // The first star reaches the guard, the second the number: 40 tasks times 25 steps give 1000.
    EXPECT_EQ(**value, kTasks * kTimes);
}

TEST(RuntimeMutexTest, CancelledWaiterLeavesTheQueueAndDoesNotKeepTheLock) {
    Runtime rt(2, 1);
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    // The holder never lets go during the 20 ms, so the deadline ends the wait and `guard` stays
    // empty.
    bool got = rt.block_on([](AsyncMutex& m) -> asio::awaitable<bool> {
        auto guard = co_await with_deadline(20ms, m.lock());
        co_return guard.has_value();
    }(mutex));
    EXPECT_FALSE(got);
    EXPECT_EQ(mutex.waiting(), 0u);
    holder->unlock();
    // Were the cancelled waiter still queued, the unlock would pass the lock to it and this would
    // fail.
    EXPECT_TRUE(mutex.try_lock());
}

TEST(RuntimeMutexTest, GuardReleasesOnDestructionAndMove) {
    AsyncMutex mutex;
    {
        auto first = mutex.try_lock();
        ASSERT_TRUE(first);
        // The lock goes along with the move, and `first` must not release it as well.
        AsyncMutex::Guard moved = std::move(*first);
        EXPECT_FALSE(*first);
        EXPECT_FALSE(mutex.try_lock());
    }
    EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
}  // namespace quorv::runtime
