// The SCAN asked ahead for the key list: given back only for its own page, once, while it is young.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/redis/scan_ahead.hpp"

namespace scan_ahead_test {

using namespace quorv::db::redis;

const ScanPlace kPlace{3, "17", "user:*", 500};

ScanAhead ahead() {
    return {kPlace, {"42", {"user:1", "user:2"}}};
}

TEST(ScanAhead, IsGivenOnceToItsOwnPageWhileYoung) {
    const auto t0 = ScanAheadSlot::Clock::time_point{} + std::chrono::hours(1);
    struct Case {
        const char* what;
        ScanPlace asked;
        std::chrono::seconds after;
        bool given;
    };
    const std::vector<Case> cases = {
        {"its own page", kPlace, std::chrono::seconds(0), true},
        {"its own page at the end of its life", kPlace, kScanAheadLife, true},
        {"its own page too late", kPlace, kScanAheadLife + std::chrono::seconds(1), false},
        {"another database", {4, "17", "user:*", 500}, std::chrono::seconds(0), false},
        {"another cursor", {3, "0", "user:*", 500}, std::chrono::seconds(0), false},
        {"another pattern", {3, "17", "*", 500}, std::chrono::seconds(0), false},
        {"another count", {3, "17", "user:*", 2000}, std::chrono::seconds(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanAheadSlot slot;
        slot.put(ahead(), t0);
        const auto got = slot.take(c.asked, t0 + c.after);
        ASSERT_EQ(got.has_value(), c.given);
        if (got) {
            EXPECT_EQ(got->next_cursor, "42");
            EXPECT_EQ(got->keys, (std::vector<std::string>{"user:1", "user:2"}));
        }
        // Whatever was asked, nothing is left for a second call.
        EXPECT_FALSE(slot.take(kPlace, t0).has_value());
    }
}

TEST(ScanAhead, HoldsOneAnswerAndIsCleared) {
    const auto t0 = ScanAheadSlot::Clock::time_point{} + std::chrono::hours(1);
    ScanAheadSlot slot;
    slot.put(ahead(), t0);
    ScanAhead other = ahead();
    other.place.cursor = "42";
    other.answer = {"0", {"user:3"}};
    slot.put(other, t0);
    EXPECT_FALSE(slot.take(kPlace, t0).has_value()) << "the newer answer replaced it";
    slot.put(other, t0);
    slot.clear();
    EXPECT_FALSE(slot.take(other.place, t0).has_value());
}

}  // namespace scan_ahead_test
