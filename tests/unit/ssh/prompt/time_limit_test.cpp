// The connect time limit from ConnectTimeout and ConnectionAttempts.
#include <gtest/gtest.h>

#include <limits>

#include "ssh/prompt/time_limit.hpp"

namespace quorv::ssh::prompt {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(ConnectTimeLimit, FollowsItsRuleAndItsExamples) {
    struct Case {
        std::chrono::nanoseconds base;
        std::optional<nanoseconds> connect_timeout;
        std::uint32_t attempts;
        nanoseconds limit;
    };
    const Case cases[] = {
        {15s, std::nullopt, 1, 15s},     // no settings, direct
        {30s, std::nullopt, 1, 30s},     // no settings, through jump hosts
        {15s, 10s, 1, 15s},              // a short ConnectTimeout adds nothing
        {15s, 15s, 1, 15s},              // equal to the base: still the base
        {15s, 15s + 1ns, 1, 31s + 1ns},  // just above: base + T + 1 s, to the nanosecond
        {15s, 20s, 1, 36s},              // 15 + 20 + 1
        {30s, 45s, 1, 76s},              // 30 + 45 + 1
        {15s, 20s, 0, 36s},              // no attempts counts as one
        {15s, std::nullopt, 0, 15s},
        {15s, std::nullopt, 3, 63s},  // 15 + 16 × 3
        {15s, 10s, 3, 48s},           // 15 + 11 × 3, even though T < base
        {15s, std::nullopt, 2, 47s},
        {30s, 5s, 2, 42s},
        {15s, 0s, 4, 19s},  // 15 + 1 × 4
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connect_time_limit(c.connect_timeout, c.attempts, c.base), c.limit)
            << "base " << c.base.count() << " T " << (c.connect_timeout ? c.connect_timeout->count() : -1)
            << " n " << c.attempts;
    }
}

TEST(ConnectTimeLimit, SaturatesInsteadOfOverflowing) {
    const nanoseconds largest = nanoseconds::max();
    EXPECT_EQ(connect_time_limit(nanoseconds::max() / 2, std::numeric_limits<std::uint32_t>::max(), 15s),
              largest);
    EXPECT_EQ(connect_time_limit(nanoseconds::max(), 1, 15s), largest);
    EXPECT_EQ(connect_time_limit(std::nullopt, std::numeric_limits<std::uint32_t>::max(), 15s), largest)
        << "16 s × 2^32 is beyond 292 years of nanoseconds";
    EXPECT_EQ(connect_time_limit(1h, 1'000'000, 15s), 15s + 1'000'000 * 3601s) << "large but in range: exact";
    EXPECT_EQ(connect_time_limit(-5s, 1, 15s), 15s) << "a negative timeout counts as zero";
}

}  // namespace
}  // namespace quorv::ssh::prompt
