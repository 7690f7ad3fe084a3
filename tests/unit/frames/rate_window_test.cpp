/*
 * Checks a sliding window of 60 seconds that holds the instants of allowed calls.
 * check_rate_window drops instants older than that, then either records the call or refuses it
 * with the seconds until the oldest one leaves, never fewer than 1.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "frames/rate_window.hpp"
#include "runtime/clock.hpp"

namespace quorv::frames {
namespace {

using namespace std::chrono_literals;

RateDecision refused(std::uint64_t secs) {
    return RateDecision{false, secs};
}

TEST(RateWindow, TwelveWithinASecondPassAndTheThirteenthWaits) {
    for (auto spent : {0ms, 400ms, 999ms}) {
        runtime::ManualClock clock;
        RateWindow window;
        for (int i = 0; i < 12; ++i) {
            EXPECT_TRUE(check_rate_window(window, 12, clock).allowed) << i;
            clock.advance(spent / 12);
        }
        // Integer division loses part of the time: 400 / 12 is 33 ms, and twelve steps make 396.
        // The missing 4 ms are added here, so the first call is exactly `spent` old.
        clock.advance(spent - (spent / 12) * 12);
        // 60 s minus the age of the first call, fractions dropped.
        EXPECT_EQ(check_rate_window(window, 12, clock), refused(spent == 0ms ? 60 : 59)) << spent.count();
        EXPECT_EQ(window.size(), 12u) << "a refused call adds no instant";
    }
}

TEST(RateWindow, AnInstantExactlySixtySecondsOldStillCounts) {
    runtime::ManualClock clock;
    RateWindow window;
    ASSERT_TRUE(check_rate_window(window, 1, clock).allowed);
    clock.advance(60s);
    EXPECT_EQ(check_rate_window(window, 1, clock), refused(1)) << "0 whole seconds left become 1";
    clock.advance(1ns);
    EXPECT_TRUE(check_rate_window(window, 1, clock).allowed);
    EXPECT_EQ(window.size(), 1u) << "the old instant left, the new one came";
}

TEST(RateWindow, RefusalsLastUntilTheOldestInstantLeaves) {
    runtime::ManualClock clock;
    RateWindow window;
    ASSERT_TRUE(check_rate_window(window, 2, clock).allowed);
    clock.advance(10s);
    ASSERT_TRUE(check_rate_window(window, 2, clock).allowed);
    clock.advance(20s);
    // The oldest call is 30 s old, which leaves 30 s; the one made 10 s later does not matter yet.
    EXPECT_EQ(check_rate_window(window, 2, clock), refused(30));
    clock.advance(29900ms);  // the oldest is 59.9 s old
    EXPECT_EQ(check_rate_window(window, 2, clock), refused(1));
    clock.advance(101ms);
    EXPECT_TRUE(check_rate_window(window, 2, clock).allowed);
    EXPECT_EQ(check_rate_window(window, 2, clock), refused(9))
        << "the second instant, 50.001 s old, is the oldest now";
}

TEST(RateWindow, ALimitOfZeroRefusesEverything) {
    runtime::ManualClock clock;
    RateWindow window;
    // With no instant to measure from, the wait is the whole window, and it does not shrink as
    // time passes.
    EXPECT_EQ(check_rate_window(window, 0, clock), refused(60));
    clock.advance(5min);
    EXPECT_EQ(check_rate_window(window, 0, clock), refused(60));
    EXPECT_TRUE(window.empty());
}

}  // namespace
}  // namespace quorv::frames
