/*
 * Checks how the pump handles one output event of an RDP session. Each test passes events straight
 * to handle_rdp_output_event, with no channel or thread, and looks at three things: what reached
 * the sinks, what changed in the frame state, and whether the answer lets the pump go on.
 * Connection changes become status records, images and pointers go into the frame state, and the
 * ends of a session answer false. The sinks for touch and sound may be left out.
 */
#include <gtest/gtest.h>

#include "ipc/rdp/pump.hpp"
#include "rdp/stop_signal.hpp"
#include "records/records.hpp"

namespace quorv::ipc::rdp_cmd {
namespace {

namespace out = rdp::output;

// Collects statuses as JSON text, so the tests pin the exact form that is passed on. The sink
// keeps a pointer to this object, which therefore has to stay in place for as long as the sink is
// used.
struct Seen {
    std::vector<std::string> statuses;
    StatusSink sink() {
        return [this](const records::ConnectionState& s) { statuses.push_back(records::to_json(s)); };
    }
};

TEST(RdpPumpEvents, StatusesAndEnds) {
    struct Case {
        rdp::DriverOutputEvent event;
        std::vector<std::string> statuses;
        bool goes_on;
    };
    // A reason of kind Other is quoted twice. The text a "b" first gets quotes and backslashes
    // inside Other(...), and the JSON string then escapes those again, which gives the three
    // backslashes in a row. A session error is shown as its step in brackets followed by its
    // message.
    const Case cases[] = {
        {out::Connected{}, {R"({"state":"connected"})"}, true},
        {out::LoggedIn{}, {R"({"state":"loggedIn"})"}, true},
        {out::ConnectionFailure{rdp::SessionError{"TLS upgrade", "TLS connect failed", 0}},
         {R"({"state":"error","message":"[TLS upgrade] TLS connect failed"})"},
         false},
        {out::Terminated{rdp::DisconnectReason{}}, {R"({"state":"closed","reason":"UserInitiated"})"}, false},
        {out::Terminated{rdp::DisconnectReason{rdp::DisconnectReason::Kind::Other, "a \"b\""}},
         {R"x({"state":"closed","reason":"Other(\"a \\\"b\\\"\")"})x"},
         false},
        {out::Terminated{rdp::SessionError{"read frame", "gone", 0}},
         {R"({"state":"closed","reason":"[read frame] gone"})"},
         false},
        {out::ReconnectForResize{}, {}, true},
    };
    for (const auto& k : cases) {
        // Fresh objects for each row, so a status or a frame left by one event cannot hide in the
        // next.
        Seen seen;
        frames::FrameState state;
        EXPECT_EQ(handle_rdp_output_event("s", k.event, state, seen.sink()), k.goes_on);
        EXPECT_EQ(seen.statuses, k.statuses);
        // Status events must not leave anything to draw.
        EXPECT_FALSE(state.pending());
    }
}

// An announced automatic reconnection shows no status and is let go on: the pump answers false.
TEST(RdpPumpEvents, AnAnnouncedReconnectionIsLetGoOn) {
    rdp::ReconnectAnswer answer;
    rdp::StopSignal stop;
    Seen seen;
    frames::FrameState state;
    EXPECT_TRUE(handle_rdp_output_event("s", out::Reconnecting{1, 3, answer.reply()}, state, seen.sink()));
    EXPECT_TRUE(seen.statuses.empty());
    // With a wait of zero, the answer must have been given while the event was being handled. The
    // comparison asks for a stored false, which is not the same as an empty optional.
    EXPECT_EQ(answer.wait(std::chrono::milliseconds(0), stop), std::optional<bool>{false});
}

// The touch channel's changes go to the touch sink, and a session's end closes it there.
TEST(RdpPumpEvents, TouchChannelChangesAndEnds) {
    using rdp::TouchChannelState;
    struct Case {
        rdp::DriverOutputEvent event;
        std::vector<TouchChannelState> told;
        bool goes_on;
    };
    // Both kinds of end report Closed to the touch sink although no touch event came, so whoever
    // listens there need not watch the statuses as well.
    const Case cases[] = {
        {out::TouchChannelChanged{TouchChannelState::Ready}, {TouchChannelState::Ready}, true},
        {out::TouchChannelChanged{TouchChannelState::Suspended}, {TouchChannelState::Suspended}, true},
        {out::TouchChannelChanged{TouchChannelState::Closed}, {TouchChannelState::Closed}, true},
        {out::Terminated{rdp::DisconnectReason{}}, {TouchChannelState::Closed}, false},
        {out::ConnectionFailure{rdp::SessionError{"connect", "refused", 0}},
         {TouchChannelState::Closed},
         false},
        {out::Connected{}, {}, true},
    };
    for (const auto& k : cases) {
        Seen seen;
        std::vector<TouchChannelState> told;
        frames::FrameState state;
        // The touch sink is an optional argument after the status sink; the calls in the other
        // tests leave it out or empty.
        EXPECT_EQ(handle_rdp_output_event("s", k.event, state, seen.sink(),
                                          [&told](TouchChannelState t) { told.push_back(t); }),
                  k.goes_on);
        EXPECT_EQ(told, k.told);
        EXPECT_FALSE(state.pending());
    }
    // Without a touch sink the change is dropped.
    Seen seen;
    frames::FrameState state;
    EXPECT_TRUE(
        handle_rdp_output_event("s", out::TouchChannelChanged{TouchChannelState::Ready}, state, seen.sink()));
    EXPECT_TRUE(seen.statuses.empty());
}

// Why the sound is not played, told with a connection, goes to the sound sink as it came, after
// the connected status; a connection that tells nothing says nothing there.
TEST(RdpPumpEvents, WhyTheSoundIsNotPlayedGoesToTheSoundSink) {
    struct Case {
        std::string told;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"Sound is not played: no sound server", {"Sound is not played: no sound server"}},
        {"", {}},
    };
    for (const auto& k : cases) {
        Seen seen;
        std::vector<std::string> said;
        frames::FrameState state;
        // The empty braces stand for the touch sink, so that the sound sink can be given after it.
        EXPECT_TRUE(handle_rdp_output_event("s", out::Connected{k.told}, state, seen.sink(), {},
                                            [&](const std::string& m) {
                                                // This runs inside the sink, at the moment of the
                                                // call: a count of one means the connected status
                                                // had already been passed on. A check after the call
                                                // could not show the order.
                                                EXPECT_EQ(seen.statuses.size(), 1U) << "before the status";
                                                said.push_back(m);
                                            }));
        EXPECT_EQ(said, k.said);
        EXPECT_EQ(seen.statuses, std::vector<std::string>{R"({"state":"connected"})"});
        EXPECT_FALSE(state.pending());
    }
    // Without a sound sink it is dropped.
    Seen seen;
    frames::FrameState state;
    EXPECT_TRUE(handle_rdp_output_event("s", out::Connected{"x"}, state, seen.sink()));
    EXPECT_EQ(seen.statuses.size(), 1U);
}

TEST(RdpPumpEvents, ImagesAndPointersGoIntoTheFrameState) {
    Seen seen;
    frames::FrameState state;
    EXPECT_TRUE(
        handle_rdp_output_event("s", out::FullImage{2, 1, {0x00102030, 0xFF405060}}, state, seen.sink()));
    EXPECT_TRUE(state.full_refresh());
    EXPECT_EQ(state.width(), 2);
    const std::vector<std::uint8_t> rgba(state.pixels().begin(), state.pixels().end());
    // Each pixel is a 32-bit number with red, green and blue in its lower three bytes. 0x00102030
    // becomes 10 20 30, and the top byte is ignored: 0x00 and 0xFF both end up as alpha 255.
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}));
    EXPECT_TRUE(handle_rdp_output_event("s", out::PointerPosition{3, 4}, state, seen.sink()));
    EXPECT_EQ(state.pointer_position(), (frames::PointerPosition{3, 4}));
    EXPECT_TRUE(handle_rdp_output_event("s", out::PointerHidden{}, state, seen.sink()));
    // Stops here when no shape is set, as the next line reads the optional's value.
    ASSERT_TRUE(state.pointer_shape());
    EXPECT_TRUE(std::holds_alternative<frames::PointerHidden>(*state.pointer_shape()));
    EXPECT_TRUE(seen.statuses.empty());
}

// After the pixels a region names its left, top, right and bottom edges and then the desktop's
// size. The edges are inclusive: 0, 0, 2, 1 covers three columns and two rows, which takes six
// pixels.
TEST(RdpPumpEvents, RegionUpdatesFillTheirRectangleWithoutAFullRefresh) {
    Seen seen;
    frames::FrameState state;
    // The first region covers a 3 x 2 desktop: the size is taken from the event.
    EXPECT_TRUE(handle_rdp_output_event("s", out::RegionUpdate{{1, 2, 3, 4, 5, 6}, 0, 0, 2, 1, 3, 2}, state,
                                        seen.sink()));
    EXPECT_EQ(state.width(), 3);
    EXPECT_EQ(state.height(), 2);
    (void)state.encode_frame_message();
    // A later one changes its own pixels only and leaves them dirty, not a full refresh.
    EXPECT_TRUE(handle_rdp_output_event("s", out::RegionUpdate{{0x00AABBCC, 0xFF010203}, 1, 1, 2, 1, 3, 2},
                                        state, seen.sink()));
    // The message encoded above used up the full refresh that came with the new size, so what is
    // pending now comes from the second region alone.
    EXPECT_FALSE(state.full_refresh());
    // Dirty rectangles have inclusive edges too: columns 1 to 2 of row 1.
    EXPECT_EQ(state.dirty(), (std::vector<frames::DirtyRect>{{1, 1, 2, 1}}));
    const std::vector<std::uint8_t> rgba(state.pixels().begin(), state.pixels().end());
    // The two new pixels replace 5 and 6 in the lower row. Pixel 4, to the left of them, and the
    // whole upper row keep their values.
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{0, 0, 1, 255, 0,    0,    2,    255, 0, 0, 3, 255,  //
                                               0, 0, 4, 255, 0xAA, 0xBB, 0xCC, 255, 1, 2, 3, 255}));
    // One outside the desktop changes nothing.
    EXPECT_TRUE(handle_rdp_output_event("s", out::RegionUpdate{{7}, 3, 0, 3, 0, 3, 2}, state, seen.sink()));
    // Column 3 lies just beyond the last column, 2. The event is passed over without ending the
    // pump, and the earlier rectangle stays.
    EXPECT_EQ(state.dirty().size(), 1U);
    EXPECT_TRUE(seen.statuses.empty());
}

}  // namespace
}  // namespace quorv::ipc::rdp_cmd
