// The SCAN asked ahead for the key list: given back only for its own page, once, while it is young.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/redis/page_ahead.hpp"
#include "db/redis/scan_ahead.hpp"

namespace scan_ahead_test {

using namespace quorv::db::redis;

// The place an answer belongs to: database, cursor, pattern and count. The cases below change one
// of the four at a time, and each change alone must keep the answer back.
const ScanPlace kPlace{3, "17", "user:*", 500};

// Builds a new answer for each put, so no case depends on what an earlier one did with its copy.
// The answer's own cursor, 42, differs from the 17 it was asked with.
ScanAhead ahead() {
    return {kPlace, {"42", {"user:1", "user:2"}}};
}

TEST(ScanAhead, IsGivenOnceToItsOwnPageWhileYoung) {
    // The slot is told the time by its caller, so the cases move the clock by adding to t0 and
    // never sleep.
    const auto t0 = ScanAheadSlot::Clock::time_point{} + std::chrono::hours(1);
    struct Case {
        const char* what;
        ScanPlace asked;
        std::chrono::seconds after;
        bool given;
    };
    // The limit is inclusive: an answer exactly kScanAheadLife old is still given, and one a
    // second older is not.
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
        // A take empties the slot whether or not it matches. The second take below asks for the
        // right place at age zero, so only an empty slot can explain its getting nothing.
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
    // The follow-up page: its place is the cursor that the first answer ended with, and its own
    // next cursor is 0.
    other.place.cursor = "42";
    other.answer = {"0", {"user:3"}};
    slot.put(other, t0);
    EXPECT_FALSE(slot.take(kPlace, t0).has_value()) << "the newer answer replaced it";
    // The failed take above has already emptied the slot, so the answer is put in again; without
    // this the check after clear would pass even if clear did nothing.
    slot.put(other, t0);
    slot.clear();
    EXPECT_FALSE(slot.take(other.place, t0).has_value());
}

// A page read ahead, as its call finds it: its times to live shortened by the time it waited (never
// below 0, a key without one keeps none), and nothing once it is older than its life or failed.
TEST(PageAhead, ShortensTheTimesToLiveByItsWaitAndIsNotGivenOld) {
    using std::chrono::milliseconds;
    const auto answered = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // Builds a new page on each call, because page_for_call is handed the whole result and each
    // case needs times to live that have not been shortened yet.
    const auto read = [&] {
        PageAhead page;
        page.answered = answered;
        page.step.page.cursor = "9";
        // Three keys for the three outcomes: no time to live at all, one longer than any wait
        // tested (5000 ms), and one that runs out while the page waits (300 ms).
        quorv::records::RedisKeyEntry lasting, expiring, ending;
        lasting.key = "a";
        expiring.key = "b";
        expiring.ttlMs = 5000;
        ending.key = "c";
        ending.ttlMs = 300;
        page.step.page.keys = {lasting, expiring, ending};
        return quorv::Result<PageAhead>(std::move(page));
    };
    struct Case {
        const char* what;
        milliseconds waited;
        bool given;
        // The times to live expected for keys b and c. After a wait of 400 ms, b has 5000 - 400 =
        // 4600 left, while c would be at -100 and is held at 0.
        std::optional<std::int64_t> b, c;
    };
    // A page exactly as old as its life is still given, and one millisecond more loses it. The
    // 3000 expected for b at that point fixes the life at 2000 ms.
    const std::vector<Case> cases = {
        {"at once", milliseconds(0), true, 5000, 300},
        {"after 400 ms", milliseconds(400), true, 4600, 0},
        {"at the end of its life", kPageAheadLife, true, 3000, 0},
        {"too late", kPageAheadLife + milliseconds(1), false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = page_for_call(read(), answered + c.waited);
        ASSERT_EQ(got.has_value(), c.given);
        // A page that is too old gives nothing, so the expected times of that case are never read.
        if (!got) continue;
        EXPECT_EQ(got->page.cursor, "9");
        ASSERT_EQ(got->page.keys.size(), 3U);
        EXPECT_FALSE(got->page.keys[0].ttlMs.has_value());
        EXPECT_EQ(got->page.keys[1].ttlMs, c.b);
        EXPECT_EQ(got->page.keys[2].ttlMs, c.c);
    }
    // The wait here is zero, so the failure alone keeps the page back. The error is swallowed: the
    // caller sees the same nothing as for an old page.
    EXPECT_FALSE(page_for_call(quorv::make_error(quorv::Errc::network, "gone"), answered).has_value());
}

}  // namespace scan_ahead_test
