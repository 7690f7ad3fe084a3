/*
 * Checks that seconds since 1970 become UTC text, with negative input held at the epoch.
 */
#include "text/utc_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorv::text {
namespace {

TEST(UtcTime, FollowsTheCalendarToTheSecond) {
    // The leap rule shows at the ends of February: 2000 and 2024 have a 29th, 2100 does not, so
    // 4107542399 plus one is March 1.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01T00:00:00Z"},          {-5, "1970-01-01T00:00:00Z"},
        {951825600, "2000-02-29T12:00:00Z"},  {951868799, "2000-02-29T23:59:59Z"},
        {1709251199, "2024-02-29T23:59:59Z"}, {1709251200, "2024-03-01T00:00:00Z"},
        {1735689599, "2024-12-31T23:59:59Z"}, {4107542399, "2100-02-28T23:59:59Z"},
        {4107542400, "2100-03-01T00:00:00Z"},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(utc_seconds_text(seconds), want) << seconds;
    EXPECT_EQ(utc_now_text().size(), 20U);
}

}  // namespace
}  // namespace quorv::text
