/*
 * Exercises the reader-writer lock from coroutines and checks who may share it, who has to queue,
 * and what a timed-out waiter leaves behind. Where a test needs contention, the test thread takes
 * a first guard with a try_ call and starts tasks that compete with it. The queueing tests poll
 * waiting() until a waiter is queued before they take the next step, which fixes the order of
 * events without sleeps.
 */
#include "runtime/rwlock.hpp"
#include "runtime/deadline.hpp"
#include "support.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace quorv::runtime {
namespace {

using namespace testing;

struct ExclusionCase {
    bool held_exclusive;
    bool request_exclusive;
    bool granted;
};

class RuntimeRwLockExclusionTest : public ::testing::TestWithParam<ExclusionCase> {};

// The guard dies with this coroutine, so a granted lock is free again by the time the caller sees
// true. An empty optional means that the deadline passed first.
asio::awaitable<bool> request_within(AsyncRwLock& lock, bool exclusive, std::chrono::milliseconds limit) {
    std::optional<AsyncRwLock::Guard> guard;
    if (exclusive) {
        guard = co_await with_deadline(limit, lock.write());
    } else {
        guard = co_await with_deadline(limit, lock.read());
    }
    co_return guard.has_value();
}

TEST_P(RuntimeRwLockExclusionTest, OnlyReadersShare) {
    const auto c = GetParam();
    Runtime rt(2, 1);
    AsyncRwLock lock;
    auto held = c.held_exclusive ? lock.try_write() : lock.try_read();
    ASSERT_TRUE(held);
    // A grant comes at once; a refusal is seen as the (short) deadline passing.
    const auto limit = c.granted ? std::chrono::milliseconds(10'000) : std::chrono::milliseconds(30);
    EXPECT_EQ(rt.block_on(request_within(lock, c.request_exclusive, limit)), c.granted);
    EXPECT_EQ(lock.waiting(), 0u);
    // The held guard is still alive here, so a try call has to give the same answer as the
    // request: with a reader holding, try_read succeeds and try_write does not.
    EXPECT_EQ(static_cast<bool>(c.request_exclusive ? lock.try_write() : lock.try_read()), c.granted);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeRwLockExclusionTest,
                         ::testing::Values(ExclusionCase{false, false, true},
                                           ExclusionCase{false, true, false},
                                           ExclusionCase{true, false, false},
                                           ExclusionCase{true, true, false}));

struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

// Logs its name while holding the guard, which is declared outside the branches so that it lasts
// until the coroutine ends. Where a writer is involved, the order of the entries is the order of
// the grants.
asio::awaitable<void> take(AsyncRwLock& lock, bool exclusive, Log& log, std::string name) {
    AsyncRwLock::Guard guard;
    if (exclusive) {
        guard = co_await lock.write();
    } else {
        guard = co_await lock.read();
    }
    log.add(name);
    co_await yield();
}

TEST(RuntimeRwLockTest, QueuedWriterHoldsBackLaterReaders) {
    Runtime rt(4, 1);
    AsyncRwLock lock;
    Log log;
    TaskGroup tasks(rt);
    auto first_reader = lock.try_read();
    ASSERT_TRUE(first_reader);
    tasks.spawn(take(lock, true, log, "writer"));
    // Without this wait the reader could reach the lock before the writer and be granted at once
    // beside first_reader.
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    tasks.spawn(take(lock, false, log, "reader"));
    // The reader queues although only readers hold the lock.
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
    EXPECT_FALSE(lock.try_read());
    first_reader->unlock();
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"writer", "reader"}));
}

TEST(RuntimeRwLockTest, ReadersQueuedTogetherAreAdmittedTogether) {
    Runtime rt(4, 1);
    AsyncRwLock lock;
    auto writer = lock.try_write();
    ASSERT_TRUE(writer);
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    TaskGroup tasks(rt);
    auto reader = [](AsyncRwLock& l, std::atomic<int>& in, std::atomic<int>& most) -> asio::awaitable<void> {
        auto guard = co_await l.read();
        // The count is never lowered, so a reader that checks late still sees 3 and can leave.
        int now = ++in;
        int seen = most;
        // Raises the maximum to now. A failed exchange reloads seen: with now 2 and seen 1,
        // another reader storing 3 makes seen 3 and ends the loop with 3 kept.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Stay inside until every reader has entered: this only finishes if they share the lock.
        while (in < 3) co_await yield();
    };
    for (int i = 0; i < 3; ++i) tasks.spawn(reader(lock, inside, most_inside));
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 3; }));
    writer->unlock();
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(most_inside, 3);
}

asio::awaitable<void> write_within(AsyncRwLock& lock, std::chrono::milliseconds limit) {
    auto guard = co_await with_deadline(limit, lock.write());
    EXPECT_FALSE(guard.has_value());
}

TEST(RuntimeRwLockTest, CancelledWriterLetsTheReadersBehindItIn) {
    Runtime rt(2, 1);
    AsyncRwLock lock;
    TaskGroup tasks(rt);
    auto first_reader = lock.try_read();
    ASSERT_TRUE(first_reader);
    tasks.spawn(write_within(lock, 300ms));
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    Log log;
    tasks.spawn(take(lock, false, log, "reader"));
    // The first reader still holds its lock: only removing the timed-out writer can admit this one.
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(log.entries, std::vector<std::string>{"reader"});
    // The timeout reaches the writer as an empty optional; an exception would be counted here.
    EXPECT_EQ(tasks.failed(), 0);
}

TEST(RuntimeRwLockTest, GuardedValue) {
    Runtime rt(2, 1);
    RwLock<std::vector<int>> values(std::vector<int>{1, 2});
    int sum = rt.block_on([](RwLock<std::vector<int>>& v) -> asio::awaitable<int> {
        {
            // The inner scope drops the write guard. Held any longer, it would make the reads
            // below wait for their own coroutine.
            auto w = co_await v.write();
            w->push_back(3);
        }
        auto a = co_await v.read();
        auto b = co_await v.read();  // a second reader while the first still holds
        co_return (*a)[0] + (*a)[1] + (*b)[2];
    }(values));
    EXPECT_EQ(sum, 6);
}

}  // namespace
}  // namespace quorv::runtime
