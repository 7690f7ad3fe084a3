// Mouse input as pointer events with the held-button mask, the panel's action words, and the
// status payloads.
#include <gtest/gtest.h>

#include "vnc/input.hpp"
#include "vnc/status.hpp"

namespace quorv::vnc {
namespace {

MouseInput mouse(MouseAction action, std::uint8_t button, std::int16_t delta = 0) {
    MouseInput m;
    m.x = 7;
    m.y = 9;
    m.action = action;
    m.button = button;
    m.delta = delta;
    return m;
}

TEST(VncInput, PointerEventsFollowTheHeldButtons) {
    struct Step {
        MouseInput input;
        std::vector<std::uint8_t> masks;
    };
    const Step steps[] = {
        {mouse(MouseAction::press, 0), {1}},         // left down
        {mouse(MouseAction::press, 2), {5}},         // right down as well
        {mouse(MouseAction::move, 1), {5}},          // a move keeps the mask
        {mouse(MouseAction::wheel, 0, 3), {13, 5}},  // wheel up: 8 added, then the held mask
        {mouse(MouseAction::wheel, 0, 0), {21, 5}},  // delta 0 counts as down: 16
        {mouse(MouseAction::wheel, 0, -40), {21, 5}}, {mouse(MouseAction::release, 0), {4}},
        {mouse(MouseAction::press, 200), {4}},  // buttons above 2 are the right one
        {mouse(MouseAction::release, 7), {0}},        {mouse(MouseAction::press, 1), {2}},
    };
    std::uint8_t held = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::uint8_t> masks;
        for (const PointerEvent& e : pointer_events(held, steps[i].input)) {
            EXPECT_EQ(e.x, 7);
            EXPECT_EQ(e.y, 9);
            masks.push_back(e.mask);
        }
        EXPECT_EQ(masks, steps[i].masks);
    }
}

TEST(VncInput, ActionWords) {
    EXPECT_EQ(mouse_action_of("move"), MouseAction::move);
    EXPECT_EQ(mouse_action_of("down"), MouseAction::press);
    EXPECT_EQ(mouse_action_of("up"), MouseAction::release);
    EXPECT_EQ(mouse_action_of("wheel"), MouseAction::wheel);
    for (const char* word : {"drag", "Move", "", "press"}) EXPECT_FALSE(mouse_action_of(word)) << word;
}

TEST(VncStatus, Payloads) {
    EXPECT_EQ(status_event_name("a1"), "vnc-status-a1");
    EXPECT_EQ(status_json(DesktopConnected{}), R"({"state":"connected"})");
    EXPECT_EQ(status_json(DesktopClosed{"the panel is gone"}),
              R"({"state":"closed","reason":"the panel is gone"})");
    EXPECT_EQ(status_json(DesktopError{"say \"x\""}), R"({"state":"error","message":"say \"x\""})");
}

}  // namespace
}  // namespace quorv::vnc
