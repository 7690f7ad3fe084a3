/*
 * Checks how mouse, key, character and touch input is turned into the values sent over RDP. The
 * tests call free functions that keep no state between calls, and compare either the finished
 * event or the message of a refusal. Touch contacts are also passed through the protocol's own
 * frame check.
 */
#include <gtest/gtest.h>

#include "rdp/input_events.hpp"

namespace quorv::rdp {
namespace {

TEST(RdpInputEvents, PointerTable) {
    struct Case {
        const char* action;
        std::uint8_t button;
        std::int16_t delta;
        std::uint16_t flags;
    };
    // A press is the button's value plus 0x8000. A wheel turn is limited to 255 either way and
    // joined to 0x0200: 120 is 0x78 and gives 0x0278, while -120 is 512 - 120 = 0x188 and gives
    // 0x0388. A turn of -1000 becomes -255, which is 0x101, hence 0x0301.
    const Case cases[] = {
        {"down", 0, 0, 0x9000},
        {"up", 0, 0, 0x1000},
        {"down", 1, 0, 0xC000},
        {"down", 2, 0, 0xA000},
        {"up", 2, 0, 0x2000},
        {"move", 2, 0, 0x0800},
        {"wheel", 0, 120, 0x0278},
        // Negative turns: a 9-bit two's complement value, its sign bit being the negative flag.
        {"wheel", 0, -120, 0x0388},
        {"wheel", 0, -1, 0x03FF},
        {"wheel", 0, -1000, 0x0301},
        {"wheel", 0, 1000, 0x02FF},
        {"wheel", 0, 0, 0x0200},
    };
    for (const auto& k : cases) {
        auto e = pointer_event(10, 20, k.action, k.button, k.delta);
        // Stops before the event is read, since a refused one holds no value.
        ASSERT_TRUE(e) << k.action;
        EXPECT_EQ(e->flags, k.flags) << k.action << " " << k.delta;
        EXPECT_EQ(e->x, 10);
        EXPECT_EQ(e->y, 20);
    }
}

TEST(RdpInputEvents, PointerRefusals) {
    // Buttons 0 to 2 are known. The number is checked even for a move, which presses nothing.
    EXPECT_EQ(pointer_event(0, 0, "move", 3, 0).message(), "unknown mouse button 3");
    EXPECT_EQ(pointer_event(0, 0, "Down", 0, 0).message(), "unknown mouse action Down");
    // The button is looked at first.
    EXPECT_EQ(pointer_event(0, 0, "Down", 7, 0).message(), "unknown mouse button 7");
}

TEST(RdpInputEvents, KeysAndUnicode) {
    // The second argument sets bit 0x02 and the third bit 0x01, independently of each other. A
    // character event has just the one flag, in bit 0x01.
    EXPECT_EQ(key_event(0x1C, true, true), (fastpath::Keyboard{0x03, 0x1C}));
    EXPECT_EQ(key_event(0x1C, false, true), (fastpath::Keyboard{0x01, 0x1C}));
    EXPECT_EQ(key_event(0x1C, true, false), (fastpath::Keyboard{0x02, 0x1C}));
    EXPECT_EQ(unicode_event(0x20AC, true), (fastpath::Unicode{0x01, 0x20AC}));
    EXPECT_EQ(unicode_event(0x20AC, false), (fastpath::Unicode{0x00, 0x20AC}));
}

TEST(RdpInputEvents, TouchContactsTakeTheStateOfTheirAction) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"down", touch::kDown | touch::kInRange | touch::kInContact},
        {"move", touch::kUpdate | touch::kInRange | touch::kInContact},
        {"up", touch::kUp},
        {"cancel", touch::kUp | touch::kCanceled},
    };
    for (const auto& [action, flags] : cases) {
        SCOPED_TRACE(action);
        auto contact = touch_contact(4, 640, 480, action);
        ASSERT_TRUE(contact);
        EXPECT_EQ(*contact, (touch::Contact{4, 640, 480, flags, {}, {}, {}}));
        // Every state a contact can take is one the protocol allows.
        EXPECT_TRUE(touch::validate_frames({touch::Frame{{*contact}}}));
    }
    // Action names are matched with their letter case. One that is sent back is cut to 32
    // characters, and a line break in it becomes a question mark.
    EXPECT_EQ(touch_contact(0, 0, 0, "Tap").message(), "unknown touch action Tap");
    // Only a short, printable piece of a strange action goes back.
    EXPECT_EQ(touch_contact(0, 0, 0, "a\nb" + std::string(100, 'x')).message(),
              "unknown touch action a?b" + std::string(29, 'x'));
}

}  // namespace
}  // namespace quorv::rdp
