#include "ssh/sshconf/keystroke_obfuscator.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace quorv::ssh::sshconf {
namespace {

using namespace std::chrono_literals;
using TimePoint = KeystrokeObfuscator::TimePoint;

// Random bits from a list, repeated from the start when it runs out.
KeystrokeObfuscator::RandomBits sequence(std::vector<std::uint64_t> values) {
    auto at = std::make_shared<std::size_t>(0);
    return [values = std::move(values), at] { return values[(*at)++ % values.size()]; };
}

constexpr std::uint64_t half = std::uint64_t{1} << 63;  // u = 0.5
constexpr std::uint64_t zero = 0;                       // u = 0

TEST(KeystrokeObfuscatorTest, FirstKeystrokeStartsABurstWithItsOffset) {
    const TimePoint t0{};
    // Draws: phase u = 0.5, next-send u' = 0, chaff r = 0x0800 | 5 (only the low 11 bits count).
    KeystrokeObfuscator o(20ms, t0, sequence({half, zero, 0x0805}));
    const std::uint8_t keys[] = {'l', 's'};
    o.push_keystrokes(keys, t0);
    EXPECT_TRUE(o.active());
    EXPECT_EQ(o.phase(), 1ms);                  // 2 ms tenth * 0.5
    EXPECT_EQ(o.next_send(), t0 + 18ms + 1ms);  // 9/10 interval + 0 + phase
    EXPECT_EQ(o.chaff_until(), t0 + 1029ms);    // 1024 + 5
    EXPECT_EQ(o.pending().size(), 2u);
}

TEST(KeystrokeObfuscatorTest, SendsKeepTheRhythmAndChaffEndsTheBurst) {
    const TimePoint t0{};
    KeystrokeObfuscator o(20ms, t0, sequence({half, zero, 0}));
    const std::uint8_t key[] = {'x'};
    o.push_keystrokes(key, t0);
    EXPECT_FALSE(o.due(t0 + 18ms));
    EXPECT_EQ(o.take_due(t0 + 18ms), std::nullopt);
    const TimePoint first = o.next_send();
    auto sent = o.take_due(first);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, std::vector<std::uint8_t>{'x'});
    // Every later send lies 18 ms + phase to 20 ms + phase after the one before.
    TimePoint last = first;
    int chaff_packets = 0;
    for (TimePoint now = first; now < t0 + 3100ms; now += 1ms) {
        if (auto packet = o.take_due(now)) {
            const auto gap = now - last;
            EXPECT_GE(gap, 18ms + o.phase());
            EXPECT_LE(gap, 20ms + o.phase());
            EXPECT_TRUE(packet->empty());
            EXPECT_LT(now, o.chaff_until());
            last = now;
            ++chaff_packets;
        }
    }
    EXPECT_GT(chaff_packets, 40);  // the rhythm went on for about a second ...
    EXPECT_FALSE(o.active());      // ... and the burst is over once it ran out
    o.push_keystrokes(key, t0 + 4000ms);
    EXPECT_TRUE(o.active());
    EXPECT_GE(o.next_send(), t0 + 4018ms);
}

TEST(KeystrokeObfuscatorTest, RealRandomSourceStaysInsideTheWindow) {
    const TimePoint t0{};
    KeystrokeObfuscator o(20ms, t0);
    for (int i = 0; i < 200; ++i) {
        const TimePoint next = o.schedule_next_send(t0, true);
        EXPECT_LT(o.phase(), 2ms);
        EXPECT_GE(next, t0 + 18ms + o.phase());
        EXPECT_LT(next, t0 + 20ms + o.phase());
    }
    const std::uint8_t key[] = {'k'};
    o.push_keystrokes(key, t0);
    EXPECT_GE(o.chaff_until(), t0 + 1024ms);
    EXPECT_LE(o.chaff_until(), t0 + 3071ms);
}

}  // namespace
}  // namespace quorv::ssh::sshconf
