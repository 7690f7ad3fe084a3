/*
 * Drives small coroutines through with_deadline, first_of and both_of on a real Runtime and checks
 * what comes back to the blocked test thread. Each race pairs a branch that ends quickly with one
 * parked for 60 seconds, or sets that long wait against a 20ms deadline, so the outcome does not
 * hang on fine timing. The parked branches report their cancellation through an atomic flag. A
 * test reads that flag right after block_on returns, which shows that the combinator waits for the
 * cancelled branch to settle before giving its own result.
 */
#include "runtime/deadline.hpp"
#include "support.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/multiple_exceptions.hpp>

#include <stdexcept>
#include <string>

namespace quorv::runtime {
namespace {

using namespace testing;

// Waits on a long timer and records whether the wait was cancelled.
template <class T>
asio::awaitable<T> slow(T value, std::atomic<bool>& aborted) {
    try {
        co_await sleep(60s);
    } catch (const boost::system::system_error& e) {
        // The flag is stored before the rethrow, so it is already set when the exception leaves
        // the coroutine. Another error code would leave it false.
        aborted = e.code() == asio::error::operation_aborted;
        throw;
    }
    co_return value;
}

// Goes through yield() once before answering, so the value arrives from a resumed coroutine and
// not straight from the first call.
template <class T>
asio::awaitable<T> quick(T value) {
    co_await yield();
    co_return value;
}

asio::awaitable<int> failing() {
    co_await yield();
    throw std::runtime_error("peer went away");
}

TEST(RuntimeDeadlineTest, TimeoutCancelsTheOperationBeforeReturning) {
    Runtime rt(2, 1);
    std::atomic<bool> aborted{false};
    // The operation needs 60s and the deadline is 20ms, so the 7 can never be the result here; an
    // empty optional stands for the timeout.
    auto result = rt.block_on(with_deadline(20ms, slow(7, aborted)));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(aborted);  // already settled when with_deadline returned
}

TEST(RuntimeDeadlineTest, ValueInTimeIsReturned) {
    Runtime rt(2, 1);
    EXPECT_EQ(rt.block_on(with_deadline(60s, quick(42))), 42);
    // A void operation has no value to hand back, so the result only tells whether it finished:
    // true here, false after a timeout.
    EXPECT_TRUE(
        rt.block_on(with_deadline(60s, [](bool) -> asio::awaitable<void> { co_await yield(); }(true))));
}

// An empty optional is kept for the deadline alone: a failing operation must throw its own
// exception and not look like a late one.
TEST(RuntimeDeadlineTest, ExceptionOfTheOperationIsRethrownNotMistakenForTimeout) {
    Runtime rt(2, 1);
    EXPECT_THROW(rt.block_on(with_deadline(60s, failing())), std::runtime_error);
}

TEST(RuntimeDeadlineTest, ResultFormCarriesTheTimeoutSentence) {
    Runtime rt(2, 1);
    std::atomic<bool> aborted{false};
    // With a sentence as third argument the outcome is a Result<int> and not an optional, and the
    // timeout becomes an error carrying that sentence.
    Result<int> late = rt.block_on(with_deadline(20ms, slow(1, aborted), "The operation timed out."));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.message(), "The operation timed out.");

    Result<int> in_time = rt.block_on(with_deadline(60s, quick(5), "The operation timed out."));
    ASSERT_TRUE(in_time.ok());
    EXPECT_EQ(*in_time, 5);

    // An operation's own error passes through unchanged.
    Result<int> own =
        rt.block_on(with_deadline(60s, quick(Result<int>(make_error("Access denied."))), "late"));
    // The operation here already returns a Result<int>, and the deadline does not wrap it in a
    // second one: its error is read directly, and "late" appears nowhere.
    ASSERT_FALSE(own.ok());
    EXPECT_EQ(own.message(), "Access denied.");

    // For a void operation the sentence form gives a Status, which has a message but no value.
    Status status = rt.block_on(with_deadline(
        20ms, [](int) -> asio::awaitable<void> { co_await sleep(60s); }(0),
        "The connection attempt timed out."));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "The connection attempt timed out.");
}

TEST(RuntimeDeadlineTest, ATimeoutHasTheTimeoutKindAndAnOwnErrorKeepsItsKind) {
    Runtime rt(2, 1);
    std::atomic<bool> aborted{false};
    Result<int> late = rt.block_on(with_deadline(20ms, slow(1, aborted), "The operation timed out."));
    ASSERT_FALSE(late.ok());
    // Callers can tell a timeout by its kind, without comparing the sentence they passed in.
    EXPECT_TRUE(late.error().is(Errc::timeout));

    // This operation returns a Result but does not catch its cancellation, so the sleep's
    // exception leaves it. The caller must still get a timeout error and not that exception.
    Result<int> late_result = rt.block_on(with_deadline(
        20ms,
        [](int) -> asio::awaitable<Result<int>> {
            co_await sleep(60s);
            co_return 1;
        }(0),
        "late"));
    ASSERT_FALSE(late_result.ok());
    EXPECT_TRUE(late_result.error().is(Errc::timeout));

    Status status = rt.block_on(with_deadline(
        20ms, [](int) -> asio::awaitable<void> { co_await sleep(60s); }(0), "late"));
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().is(Errc::timeout));

    // An operation that answers its cancellation with an error value (as a socket's read does)
    // still ends with the timeout's sentence.
    Result<int> stopped = rt.block_on(with_deadline(
        20ms,
        [](int) -> asio::awaitable<Result<int>> {
            try {
                co_await sleep(60s);
            } catch (const boost::system::system_error&) {
                // The cancellation comes back as an ordinary value of kind cancelled. It is
                // produced only because the deadline fired, so the checks below want timeout in
                // its place.
                co_return make_error(Errc::cancelled, "Operation canceled");
            }
            co_return 1;
        }(0),
        "The request timed out."));
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.error().is(Errc::timeout));
    EXPECT_EQ(stopped.message(), "The request timed out.");

    // "timed out" in an operation's own refusal is not a timeout.
    Result<int> own = rt.block_on(with_deadline(
        60s, quick(Result<int>(make_error(Errc::refused, "The operation timed out."))), "late"));
    // The wording equals a timeout's sentence but the kind is refused, so deriving the kind from
    // the text would fail here.
    ASSERT_FALSE(own.ok());
    EXPECT_TRUE(own.error().is(Errc::refused));
}

TEST(RuntimeFirstOfTest, FirstToFinishWinsAndTheOtherIsCancelled) {
    Runtime rt(2, 1);
    std::atomic<bool> aborted{false};
    // The quick branch stands second, so the expected index of 1 comes from finishing first and
    // not from its place in the argument list.
    auto winner = rt.block_on(first_of(slow(1, aborted), quick(std::string("fast"))));
    ASSERT_EQ(winner.index(), 1u);
    EXPECT_EQ(std::get<1>(winner), "fast");
    EXPECT_TRUE(aborted);

    // The first race left the flag true; without this reset the last check would pass even if the
    // second loser was never cancelled.
    aborted = false;
    auto left = rt.block_on(first_of(quick(2), slow(std::string("slow"), aborted)));
    ASSERT_EQ(left.index(), 0u);
    EXPECT_EQ(std::get<0>(left), 2);
    EXPECT_TRUE(aborted);
}

TEST(RuntimeFirstOfTest, VoidBranchAndExceptionOfTheWinner) {
    Runtime rt(2, 1);
    std::atomic<bool> aborted{false};
    auto stopped =
        rt.block_on(first_of([](int) -> asio::awaitable<void> { co_await yield(); }(0), slow(3, aborted)));
    // A void branch still takes up its own alternative, so its win shows as index 0.
    EXPECT_EQ(stopped.index(), 0u);
    // Ending with an exception counts as finishing first. The cancelled slow() throws as well, yet
    // the plain runtime_error of the winner is expected, unlike both_of below, which reports both.
    EXPECT_THROW(rt.block_on(first_of(failing(), slow(3, aborted))), std::runtime_error);
}

TEST(RuntimeBothOfTest, BothResultsInOrderOnceBothFinished) {
    Runtime rt(2, 1);
    auto both = rt.block_on(both_of(quick(std::string("left")), quick(4)));
    EXPECT_EQ(std::get<0>(both), "left");
    EXPECT_EQ(std::get<1>(both), 4);
    // The void branch keeps position 0 in the result, so the number stays at index 1.
    auto voids = rt.block_on(both_of([](int) -> asio::awaitable<void> { co_await yield(); }(0), quick(5)));
    EXPECT_EQ(std::get<1>(voids), 5);
}

// Waits on a long timer; a cancelled wait ends it normally, as an operation with errors as values does.
asio::awaitable<int> settled_when_cancelled(std::atomic<bool>& aborted) {
    asio::steady_timer timer(co_await asio::this_coro::executor, 60s);
    // as_tuple delivers the error code as a value, so a cancelled wait does not throw and
    // failing() stays the only branch with an exception.
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    aborted = ec == asio::error::operation_aborted;
    co_return 0;
}

TEST(RuntimeBothOfTest, AThrowingBranchCancelsTheOtherAndItsExceptionComesOut) {
    Runtime rt(2, 1);
    std::atomic<bool> aborted{false};
    // Run in both argument orders, since the exception has to cancel the other branch whether it
    // stands before or after the failing one.
    EXPECT_THROW(rt.block_on(both_of(settled_when_cancelled(aborted), failing())), std::runtime_error);
    EXPECT_TRUE(aborted);  // already settled when both_of threw
    aborted = false;
    EXPECT_THROW(rt.block_on(both_of(failing(), settled_when_cancelled(aborted))), std::runtime_error);
    EXPECT_TRUE(aborted);

    // A branch that throws on its cancellation too: both exceptions, the first branch's given.
    aborted = false;
    try {
        rt.block_on(both_of(failing(), slow(2, aborted)));
        // Reached only if both_of returned normally, which would otherwise let the test pass
        // without checking anything.
        ADD_FAILURE() << "both_of returned";
    } catch (const asio::multiple_exceptions& e) {
        // first_exception() is an exception_ptr, so it has to be rethrown before its type can be
        // checked.
        EXPECT_THROW(std::rethrow_exception(e.first_exception()), std::runtime_error);
    }
    EXPECT_TRUE(aborted);
}

}  // namespace
}  // namespace quorv::runtime
