/*
 * Checks that the manual clock stands still until told to move, and that the system clock follows
 * the machine's own clocks.
 */
#include "runtime/clock.hpp"

#include <gtest/gtest.h>

namespace quorv::runtime {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeManualClockTest, TimeMovesOnlyWhenAdvanced) {
    ManualClock clock;
    // Reading goes through a const Clock, so looking at the time cannot be what moves it.
    const Clock& as_clock = clock;
    const auto steady = as_clock.steady_now();
    const auto system = as_clock.system_now();
    EXPECT_EQ(system, std::chrono::sys_days{std::chrono::year{2024} / 1 / 1});
    EXPECT_EQ(as_clock.steady_now(), steady);

    // One advance moves both clocks by the same 90 seconds.
    clock.advance(90s);
    EXPECT_EQ(as_clock.steady_now() - steady, 90s);
    EXPECT_EQ(as_clock.system_now() - system, 90s);

    // A wall-clock jump leaves the steady clock alone, so durations are unaffected.
    clock.set_system_now(system - 24h);
    EXPECT_EQ(as_clock.system_now(), system - 24h);
    EXPECT_EQ(as_clock.steady_now() - steady, 90s);
}

TEST(RuntimeSystemClockTest, FollowsTheMachineClocks) {
    Clock& clock = system_clock();
    const auto before = std::chrono::system_clock::now();
    const auto seen = clock.system_now();
    EXPECT_GE(seen, before);
    const auto first = clock.steady_now();
    EXPECT_GE(clock.steady_now(), first);
}

}  // namespace
}  // namespace quorv::runtime
