#include <gtest/gtest.h>

#include "rdp/connect_clock.hpp"

namespace quorv::rdp {
namespace {

using namespace std::chrono_literals;

TEST(RdpConnectClock, StandsStillWhilePaused) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    ConnectClock clock(t0, 60s);
    EXPECT_FALSE(clock.expired(t0 + 59s));
    clock.pause(t0 + 10s);
    // A certificate question answered after 70 s: the limit has not passed.
    EXPECT_FALSE(clock.expired(t0 + 80s));
    EXPECT_FALSE(clock.deadline());
    clock.resume(t0 + 80s);
    EXPECT_EQ(clock.counted(t0 + 80s), 10s);
    EXPECT_FALSE(clock.expired(t0 + 129s));
    EXPECT_TRUE(clock.expired(t0 + 130s));
    EXPECT_EQ(clock.deadline(), t0 + 130s);
}

}  // namespace
}  // namespace quorv::rdp
