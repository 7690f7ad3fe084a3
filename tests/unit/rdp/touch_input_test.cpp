// Touch and pen contacts as the application hands them to a session: the protocol's state
// changes and value ranges, checked before anything reaches the input channel.
#include <gtest/gtest.h>

#include "rdp/touch_input.hpp"

namespace quorv::rdp::touch {
namespace {

TEST(TouchContacts, OnlyTheProtocolsStateChangesAreAccepted) {
    struct Case {
        std::uint32_t flags;
        bool valid;
    };
    const Case cases[] = {
        {kDown | kInRange | kInContact, true},
        {kUpdate | kInRange | kInContact, true},
        {kUpdate | kInRange, true},  // hovering
        {kUp | kInRange, true},
        {kUp, true},
        {kUp | kCanceled, true},
        {kUpdate, true},
        {kUpdate | kCanceled, true},
        {kDown, false},  // down must be in range and in contact
        {kDown | kInRange, false},
        {kDown | kUp | kInRange | kInContact, false},
        {kDown | kInRange | kInContact | kCanceled, false},
        {kUp | kInContact, false},
        {0, false},
        {0x40 | kUp, false},
    };
    for (const auto& c : cases) {
        const std::vector<Frame> touch = {Frame{{Contact{1, 10, 20, c.flags, {}, {}, {}}}}};
        EXPECT_EQ(validate_frames(touch).ok(), c.valid) << c.flags;
        const std::vector<PenFrame> pen = {PenFrame{{PenContact{1, 10, 20, c.flags, {}, {}, {}, {}, {}}}}};
        EXPECT_EQ(validate_pen_frames(pen).ok(), c.valid) << c.flags;
    }
}

TEST(TouchContacts, ValueRangesAndContactCountsAreChecked) {
    const std::uint32_t down = kDown | kInRange | kInContact;
    auto contact = [&](std::uint8_t id) { return Contact{id, 0, 0, down, {}, {}, {}}; };
    Contact pressed = contact(1);
    pressed.pressure = 1024;
    pressed.orientation = 359;
    EXPECT_TRUE(validate_frames({Frame{{pressed}}}).ok());
    pressed.pressure = 1025;
    EXPECT_EQ(validate_frames({Frame{{pressed}}}).message(), "touch frame 0 contact 0: pressure above 1024");
    pressed.pressure.reset();
    pressed.orientation = 360;
    EXPECT_FALSE(validate_frames({Frame{{pressed}}}).ok());

    EXPECT_EQ(validate_frames({Frame{{contact(1)}}, Frame{{contact(2), contact(2)}}}).message(),
              "touch frame 1 contact 1: contact id used twice");
    Frame ten;
    for (std::uint8_t i = 0; i < 10; ++i) ten.contacts.push_back(contact(i));
    EXPECT_TRUE(validate_frames({ten}).ok());
    ten.contacts.push_back(contact(10));
    EXPECT_EQ(validate_frames({ten}).message(), "touch frame 0: more than 10 contacts");

    PenContact pen{1, 5, 5, down, 0x7, 1024, 359, -90, 90};
    EXPECT_TRUE(validate_pen_frames({PenFrame{{pen}}}).ok());
    pen.tilt_x = -91;
    EXPECT_FALSE(validate_pen_frames({PenFrame{{pen}}}).ok());
    pen.tilt_x = 0;
    pen.pen_flags = 0x8;
    EXPECT_FALSE(validate_pen_frames({PenFrame{{pen}}}).ok());
}

TEST(TouchChannel, NothingGoesOutBeforeTheServerOpensTheChannel) {
    TouchChannel channel;
    const std::uint32_t down = kDown | kInRange | kInContact;
    EXPECT_EQ(channel.send_touch({Frame{{Contact{1, 1, 1, down, {}, {}, {}}}}}).outcome, TouchSend::NotNow);
    EXPECT_EQ(channel.send_pen({PenFrame{{PenContact{1, 1, 1, down, {}, {}, {}, {}, {}}}}}).outcome,
              TouchSend::NotNow);
    EXPECT_EQ(channel.dismiss_hovering(1).outcome, TouchSend::NotNow);
    // An invalid contact is an encoding failure whether or not the channel is open.
    const auto bad = channel.send_touch({Frame{{Contact{1, 1, 1, kDown, {}, {}, {}}}}});
    EXPECT_EQ(bad.outcome, TouchSend::Failed);
    EXPECT_EQ(bad.error, "touch frame 0 contact 0: invalid contact flags 0x01");
}

}  // namespace
}  // namespace quorv::rdp::touch
