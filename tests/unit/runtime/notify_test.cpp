/*
 * Checks how Notify treats permits and waiters: a notification sent while nobody waits, one meant
 * for a single waiter, one meant for all, and waits that are cancelled. Waiting coroutines run on
 * a Runtime while the test thread sends notifications. Tests that need registered waiters first
 * poll waiting(), because a notify_one sent too early would be stored as a permit. Several tests
 * end with a short wait that must time out, which shows that no permit was left behind.
 */
#include "runtime/notify.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/deadline.hpp"
#include "support.hpp"

namespace quorv::runtime {
namespace {

using namespace testing;

// Whether a notification arrives (at once, or within a short wait when none is expected).
asio::awaitable<bool> notified_within(Notify& notify, std::chrono::milliseconds limit) {
    // The awaited operation is void, so the outcome is just true for a notification and false once
    // the limit has passed and the wait was cancelled.
    co_return co_await with_deadline(limit, notify.notified());
}

asio::awaitable<void> wait_for(Notify& notify, std::atomic<int>& woken) {
    co_await notify.notified();
    ++woken;
}

TEST(RuntimeNotifyTest, PermitIsStoredOnceNotAccumulated) {
    Runtime rt(2, 1);
    Notify notify;
    notify.notify_one();
    notify.notify_one();
    notify.notify_one();
    // Three calls with no waiter leave one permit: the first wait takes it at once, the second
    // finds nothing and runs its full 30ms. The 10s is only an upper bound.
    EXPECT_TRUE(rt.block_on(notified_within(notify, 10'000ms)));
    EXPECT_FALSE(rt.block_on(notified_within(notify, 30ms)));
}

TEST(RuntimeNotifyTest, NotifyOneWakesExactlyOneWaiterAndStoresNothing) {
    Runtime rt(4, 1);
    Notify notify;
    std::atomic<int> woken{0};
    TaskGroup tasks(rt);
    tasks.spawn(wait_for(notify, woken));
    tasks.spawn(wait_for(notify, woken));
    ASSERT_TRUE(eventually([&] { return notify.waiting() == 2; }));
    notify.notify_one();
    ASSERT_TRUE(eventually([&] { return woken == 1; }));
    // The second waiter must still be registered, so a single notification did not reach both.
    EXPECT_EQ(notify.waiting(), 1u);
    notify.notify_one();
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(woken, 2);
    // Both notifications went to waiters: no permit is left over.
    EXPECT_FALSE(rt.block_on(notified_within(notify, 30ms)));
}

TEST(RuntimeNotifyTest, NotifyWaitersWakesAllAndStoresNoPermit) {
    Runtime rt(4, 1);
    Notify notify;
    notify.notify_waiters();  // nobody waits: nothing is kept
    std::atomic<int> woken{0};
    TaskGroup tasks(rt);
    for (int i = 0; i < 3; ++i) tasks.spawn(wait_for(notify, woken));
    // notify_waiters keeps nothing for late arrivals, so a task not yet registered would miss the
    // call and tasks.wait() would have nothing to wake it.
    ASSERT_TRUE(eventually([&] { return notify.waiting() == 3; }));
    notify.notify_waiters();
    ASSERT_TRUE(tasks.wait());
    EXPECT_EQ(woken, 3);
    EXPECT_FALSE(rt.block_on(notified_within(notify, 30ms)));
}

TEST(RuntimeNotifyTest, TimedOutWaiterDoesNotSwallowTheNextNotification) {
    Runtime rt(2, 1);
    Notify notify;
    EXPECT_FALSE(rt.block_on(notified_within(notify, 20ms)));
    // The timed-out wait must have unregistered itself. Were it still listed, the next notify_one
    // could go to it and the following wait would find no permit.
    EXPECT_EQ(notify.waiting(), 0u);
    notify.notify_one();
    EXPECT_TRUE(rt.block_on(notified_within(notify, 10'000ms)));
}

asio::awaitable<void> quiet_wait(Notify& notify, std::atomic<int>& result) {
    const bool notified = co_await notify.notified_unless_cancelled();
    // Reached only if the wait returned; an exception would skip it and leave the caller's -1 in
    // place.
    result = notified ? 1 : 0;
}

// A quiet wait for a notification that a timer may win: the wait is then cancelled.
asio::awaitable<void> quiet_wait_within(Notify& notify, std::atomic<int>& result,
                                        std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // as_tuple keeps the timer from throwing when the notification wins and the timer is
    // cancelled.
    auto expiry = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // The || operator cancels the losing branch and waits for it to end, so result is written
    // before this returns even when the timer wins.
    co_await (quiet_wait(notify, result) || std::move(expiry));
}

TEST(RuntimeNotifyTest, ACancelledQuietWaitReturnsFalseAndLeavesTheNextNotification) {
    Runtime rt(2, 1);
    Notify notify;
    std::atomic<int> result{-1};
    rt.block_on(quiet_wait_within(notify, result, 20ms));
    EXPECT_EQ(result, 0) << "the cancelled wait returned (it did not throw) and said so";
    EXPECT_EQ(notify.waiting(), 0u);
    notify.notify_one();
    // Back to "not written", so the 1 below can only come from the second wait, which takes the
    // permit stored just before.
    result = -1;
    rt.block_on(quiet_wait_within(notify, result, 60'000ms));
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace quorv::runtime
