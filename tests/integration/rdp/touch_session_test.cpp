// Touch and pen input against the scripted RDP server (127.0.0.1), whose input channel server
// records the client's ready answer and every contact that arrives, decoded on its own.
#include <gtest/gtest.h>

#include "peers/rdp_script_server.hpp"
#include "peers/rdp_script_touch.hpp"
#include "session_fixture.hpp"

namespace quorv::rdp::testing {
namespace {

using testpeers::ReceivedContact;

// These are the versions the scripted server announces. The client answers with kVersion2 whatever
// was announced, as the first test checks, so the server's version decides only what may be sent
// to it.
constexpr std::uint32_t kVersion1 = 0x00010000;
constexpr std::uint32_t kVersion101 = 0x00010001;
constexpr std::uint32_t kVersion2 = 0x00020000;
constexpr std::uint32_t kVersion3 = 0x00030000;
// A contact that touches the surface carries in-range and in-contact together with its down or
// update flag. The first test drops in-contact for hovering, and then in-range too for leaving, so
// the flags must stay combinable bits.
constexpr std::uint32_t kDown = touch::kDown | touch::kInRange | touch::kInContact;
constexpr std::uint32_t kMove = touch::kUpdate | touch::kInRange | touch::kInContact;

// Builds one event with one frame with one contact, so each offer of it should become one message
// on the server. The three empty values are the optional rectangle, orientation and pressure,
// which are absent here and not zero.
input::RdpeiTouch touch_of(std::uint8_t id, std::int32_t x, std::int32_t y, std::uint32_t flags) {
    touch::Contact c{id, x, y, flags, {}, {}, {}};
    return input::RdpeiTouch{{touch::Frame{{c}}}};
}

// Like touch_of() for the pen, except that one optional field is given: the pressure, 512. Pen
// flags, rotation and both tilts stay absent.
input::RdpeiPen pen_of(std::uint8_t device, std::int32_t x, std::int32_t y, std::uint32_t flags) {
    touch::PenContact c{device, x, y, flags, {}, 512, {}, {}, {}};
    return input::RdpeiPen{{touch::PenFrame{{c}}}};
}

// Sets only the number, place and flags and leaves the rest at the defaults of ReceivedContact. It
// therefore fits contacts made by touch_of(), which have no optional fields and sit in the first
// frame of their message.
ReceivedContact received_touch(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t flags) {
    ReceivedContact r;
    r.contact_id = id;
    r.x = x;
    r.y = y;
    r.flags = flags;
    return r;
}

// Gives one line per contact for failure messages, since a count or a failed comparison alone
// doesn't show which contact was wrong.
std::string describe(const std::vector<ReceivedContact>& contacts) {
    std::string out;
    for (const auto& c : contacts)
        out += (c.pen ? "pen " : "touch ") + std::to_string(c.contact_id) + " at " + std::to_string(c.x) +
               "," + std::to_string(c.y) + " flags " + std::to_string(c.flags) + " fields " +
               std::to_string(c.fields_present) + "\n";
    return out;
}

// A session connected to a scripted server whose input channel announced `version`, with the
// client's ready answer seen.
struct TouchServer {
    // Members are destroyed in reverse order, so the session goes first, while the answers its
    // verifier came from, the touch script and the server it talks to still exist. Keep the
    // session last.
    std::unique_ptr<testpeers::RdpScriptServer> server = testpeers::RdpScriptServer::start();
    std::shared_ptr<testpeers::TouchScript> touch;
    CertificateAnswers answers;
    std::unique_ptr<RunningSession> session;

    explicit TouchServer(std::uint32_t version, std::uint32_t features = 0)
        : touch(std::make_shared<testpeers::TouchScript>(version, features)) {
        // The channel is added and the certificate answer set before the session is created. A
        // session that connected earlier could find no input channel or have the certificate
        // refused.
        server->add_channel(touch);
        answers.answer = true;
        session = std::make_unique<RunningSession>(shadow_params(server->port()), answers.verifier());
    }
    // Reads the session's events up to Connected and then waits for the server to see the ready
    // answer. The second wait isn't begun if the first fails. Call it before offering input,
    // because input offered earlier could meet a channel that isn't up yet.
    bool connected_and_ready() {
        return session->until([](const DriverOutputEvent& e) {
            return std::holds_alternative<output::Connected>(e);
        }) && touch->wait_client_ready();
    }
    // Waits for at least n contacts, not exactly n. A test that must rule out extras compares the
    // size or the whole list afterwards.
    bool wait_count(std::size_t n) {
        return touch->wait_for([n](const auto& r) { return r.size() >= n; });
    }
};

// The client answers every server version with its own version 2, no flags and ten contacts, and
// each offered contact arrives once, in order, with the state it was given: nothing is repeated,
// merged or lost.
TEST(TouchSession, ContactsGoDownMoveAndGoUpOnTheServer) {
    for (const std::uint32_t version : {kVersion1, kVersion2, kVersion3}) {
        SCOPED_TRACE(version);
        // Version 3 is announced with a feature bit as well, yet the flags expected from the
        // client remain 0, so the bit must not be echoed in the answer.
        TouchServer s(version, version == kVersion3 ? 0x1 : 0);
        ASSERT_TRUE(s.connected_and_ready());
        const auto ready = s.touch->client_ready();
        ASSERT_TRUE(ready.has_value());
        EXPECT_EQ(ready->version, kVersion2);
        EXPECT_EQ(ready->flags, 0U);
        EXPECT_EQ(ready->max_contacts, 10);

        // The list serves both as the input and as the expected result. Places run from -300 to
        // 0x1FFFFFFF (536870911), far off any desktop on either side, so clamping on the way would
        // show up as a mismatch.
        const std::vector<ReceivedContact> expected = {
            received_touch(3, 100, 50, kDown),
            received_touch(3, 120, -7, kMove),
            received_touch(3, 140, 9000, touch::kUp),
            received_touch(4, 300, 0x1FFFFFFF, kDown),
            received_touch(4, -300, 50, touch::kUp | touch::kCanceled),
            received_touch(5, 1, 2, touch::kUpdate | touch::kInRange),  // hovering
            received_touch(5, 1, 2, touch::kUpdate),                    // out of range
        };
        for (const auto& c : expected)
            ASSERT_TRUE(
                s.session->offer(touch_of(static_cast<std::uint8_t>(c.contact_id), c.x, c.y, c.flags)));
        ASSERT_TRUE(s.wait_count(expected.size())) << describe(s.touch->contacts());
        EXPECT_EQ(s.touch->contacts(), expected) << describe(s.touch->contacts());
        // Seven contacts were offered one at a time, so seven messages must arrive. A client that
        // gathered several offers into one message would pass the comparison above and fail here.
        EXPECT_EQ(s.touch->messages(), expected.size());
    }
}

// One event with two frames, the first with two contacts and all optional fields, is one message.
TEST(TouchSession, AnEventsFramesAndOptionalFieldsArriveInOneMessage) {
    TouchServer s(kVersion2);
    ASSERT_TRUE(s.connected_and_ready());
    // Contact 1 appears in both frames, down in the first and up in the second, so the contact
    // number alone doesn't identify a result. The checks below go by position: a, b, then a_up.
    touch::Contact a{1, 10, 20, kDown, touch::ContactRect{-4, -5, 6, 7}, 359, 1024};
    // A pressure of 0 is given here, which differs from no pressure at all: the field must still
    // be sent, giving fields_present 0x4 with the value 0. For a_up all three are absent, giving
    // 0.
    touch::Contact b{2, 30, 40, kDown, {}, {}, 0};
    touch::Contact a_up{1, 10, 20, touch::kUp, {}, {}, {}};
    ASSERT_TRUE(s.session->offer(input::RdpeiTouch{{touch::Frame{{a, b}}, touch::Frame{{a_up}}}}));
    ASSERT_TRUE(s.wait_count(3)) << describe(s.touch->contacts());
    const auto got = s.touch->contacts();
    ASSERT_EQ(got.size(), 3U);
    EXPECT_EQ(s.touch->messages(), 1U);
    // All three optional fields were given, so the bits add up to 0x1 + 0x2 + 0x4 = 0x7.
    EXPECT_EQ(got[0].fields_present, 0x7U);
    EXPECT_EQ((std::vector<std::int32_t>{got[0].rect[0], got[0].rect[1], got[0].rect[2], got[0].rect[3]}),
              (std::vector<std::int32_t>{-4, -5, 6, 7}));
    EXPECT_EQ(got[0].orientation, 359U);
    EXPECT_EQ(got[0].pressure, 1024U);
    EXPECT_EQ(got[1].contact_id, 2U);
    EXPECT_EQ(got[1].fields_present, 0x4U);
    EXPECT_EQ(got[1].pressure, 0U);
    // The frame number counts from 0 within the message, so a and b belong to frame 0 and a_up to
    // frame 1.
    EXPECT_EQ(got[1].frame, 0U);
    EXPECT_EQ(got[2].contact_id, 1U);
    EXPECT_EQ(got[2].flags, touch::kUp);
    EXPECT_EQ(got[2].fields_present, 0U);
    EXPECT_EQ(got[2].frame, 1U);
}

// A pen goes down, moves with pressure, flags, rotation and tilt, and goes up, as given.
TEST(TouchSession, APenStrokeArrivesWithItsFields) {
    for (const std::uint32_t version : {kVersion2, kVersion3}) {
        SCOPED_TRACE(version);
        TouchServer s(version);
        ASSERT_TRUE(s.connected_and_ready());
        // The first three contacts give values at or near the ends of their ranges, including
        // zeros that must still be sent. The last two give no optional field.
        const touch::PenContact strokes[] = {
            {2, 100, 200, kDown, 0x0, 10, {}, {}, {}},
            {2, 110, 205, kMove, 0x1, 700, 45, -30, 90},   // barrel button
            {2, 120, 210, kMove, 0x6, 1024, 359, -90, 0},  // eraser, inverted
            {2, 120, 210, touch::kUp | touch::kInRange, {}, {}, {}, {}, {}},
            {2, 130, 215, touch::kUpdate, {}, {}, {}, {}, {}},
        };
        for (const auto& p : strokes) ASSERT_TRUE(s.session->offer(input::RdpeiPen{{touch::PenFrame{{p}}}}));
        ASSERT_TRUE(s.wait_count(std::size(strokes))) << describe(s.touch->contacts());
        const auto got = s.touch->contacts();
        // This has to stop the test on a wrong count, because the loop below uses the index of a
        // received contact to read strokes.
        ASSERT_EQ(got.size(), std::size(strokes));
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& want = strokes[i];
            SCOPED_TRACE(i);
            EXPECT_TRUE(got[i].pen);
            EXPECT_EQ(got[i].contact_id, want.device_id);
            EXPECT_EQ(got[i].x, want.x);
            EXPECT_EQ(got[i].y, want.y);
            EXPECT_EQ(got[i].flags, want.flags);
            // Each condition asks whether the optional holds a value, not whether that value is
            // nonzero. The first stroke has pen flags 0x0 and pressure 10, giving 0x1 | 0x2 = 0x3;
            // the second and third have all five, giving 0x1F; the last two give 0.
            const std::uint32_t fields = (want.pen_flags ? 0x1 : 0) | (want.pressure ? 0x2 : 0) |
                                         (want.rotation ? 0x4 : 0) | (want.tilt_x ? 0x8 : 0) |
                                         (want.tilt_y ? 0x10 : 0);
            EXPECT_EQ(got[i].fields_present, fields);
            // For a field that was absent, the received record is expected to hold 0.
            EXPECT_EQ(got[i].pen_flags, want.pen_flags.value_or(0));
            EXPECT_EQ(got[i].pressure, want.pressure.value_or(0));
            EXPECT_EQ(got[i].rotation, want.rotation.value_or(0));
            EXPECT_EQ(got[i].tilt_x, want.tilt_x.value_or(0));
            EXPECT_EQ(got[i].tilt_y, want.tilt_y.value_or(0));
        }
    }
}

// Below version 2 no pen input goes out; touch offered after the pen still arrives, and nothing
// before it.
TEST(TouchSession, AServerBeforeVersionTwoGetsNoPenInputAndTouchStillArrives) {
    for (const std::uint32_t version : {kVersion1, kVersion101}) {
        SCOPED_TRACE(version);
        TouchServer s(version);
        ASSERT_TRUE(s.connected_and_ready());
        // The offer is still accepted, so a caller can't tell from the result of offer() that the
        // pen input goes nowhere.
        ASSERT_TRUE(s.session->offer(pen_of(1, 10, 10, kDown)));
        // The touch serves as a marker. Input keeps its order, so once this contact has arrived, a
        // pen contact sent before it would be in the list too. The differing places, 10,10 and
        // 20,20, tell the two apart.
        ASSERT_TRUE(s.session->offer(touch_of(1, 20, 20, kDown)));
        ASSERT_TRUE(s.wait_count(1));
        EXPECT_EQ(s.touch->contacts(), std::vector<ReceivedContact>{received_touch(1, 20, 20, kDown)})
            << describe(s.touch->contacts());
    }
}

// While the server has touch suspended, touch and pen are dropped and dismiss-hovering still goes
// out; after it resumes, touch arrives again.
TEST(TouchSession, SuspendedTouchIsDroppedUntilTheServerResumesIt) {
    TouchServer s(kVersion2);
    ASSERT_TRUE(s.connected_and_ready());
    s.touch->suspend_touch(true);
    s.server->wake();
    // The count of ready answers is cumulative: the first came at connection, the second belongs
    // to the suspension and the third to the resumption. Without this wait the offers below could
    // reach the client before it knows that touch is suspended.
    ASSERT_TRUE(s.touch->wait_ready_answers(2));
    ASSERT_TRUE(s.session->offer(touch_of(1, 1, 1, kDown)));
    ASSERT_TRUE(s.session->offer(pen_of(1, 2, 2, kDown)));
    // Being offered last and still sent, the dismissal shows when the two dropped inputs have been
    // passed. Only after it arrives does an empty contact list mean anything.
    ASSERT_TRUE(s.session->offer(input::RdpeiDismissHovering{7}));
    ASSERT_TRUE(s.touch->wait_dismissed(1));
    EXPECT_EQ(s.touch->dismissed(), std::vector<std::uint8_t>{7});
    EXPECT_TRUE(s.touch->contacts().empty()) << describe(s.touch->contacts());

    s.touch->suspend_touch(false);
    s.server->wake();
    ASSERT_TRUE(s.touch->wait_ready_answers(3));
    // Number and place differ from those of the dropped contact, so one that was held back during
    // the suspension and sent late would be noticed.
    ASSERT_TRUE(s.session->offer(touch_of(2, 5, 6, kDown)));
    ASSERT_TRUE(s.wait_count(1));
    EXPECT_EQ(s.touch->contacts(), std::vector<ReceivedContact>{received_touch(2, 5, 6, kDown)})
        << describe(s.touch->contacts());
}

// Reads on until the given state is reported, passing over all other events. Events passed over
// are gone for later calls, so successive calls must name the states in the order they occur.
bool told(RunningSession& session, TouchChannelState state) {
    return session.until([state](const DriverOutputEvent& e) {
        const auto* changed = std::get_if<output::TouchChannelChanged>(&e);
        return changed && changed->state == state;
    });
}

// The application hears when the server's channel becomes ready, when the server suspends touch
// and when it resumes it, each once and in order.
TEST(TouchSession, TheApplicationHearsTheChannelBecomeReadySuspendedAndResumed) {
    TouchServer s(kVersion2);
    std::vector<TouchChannelState> heard;
    // Notes state changes and nothing else. It is used only for the stretch after the last
    // expected change, where the list has to stay empty.
    auto hear = [&heard](const DriverOutputEvent& e) {
        if (const auto* changed = std::get_if<output::TouchChannelChanged>(&e))
            heard.push_back(changed->state);
        return false;
    };
    ASSERT_TRUE(s.connected_and_ready());
    ASSERT_TRUE(told(*s.session, TouchChannelState::Ready));
    s.touch->suspend_touch(true);
    s.server->wake();
    ASSERT_TRUE(s.touch->wait_ready_answers(2));
    ASSERT_TRUE(told(*s.session, TouchChannelState::Suspended));
    s.touch->suspend_touch(false);
    s.server->wake();
    ASSERT_TRUE(s.touch->wait_ready_answers(3));
    ASSERT_TRUE(told(*s.session, TouchChannelState::Ready));
    // Nothing more: a ready message that changes nothing tells nothing.
    s.server->notify_logon("quorv");
    // The logon is sent after the resumption has been reported, so it bounds the wait: any further
    // state change read before it lands in heard.
    ASSERT_TRUE(s.session->until([&](const DriverOutputEvent& e) {
        hear(e);
        return std::holds_alternative<output::LoggedIn>(e);
    }));
    EXPECT_TRUE(heard.empty());
}

// No input channel is added to this server, so touch, pen and dismissal have nowhere to go. All
// three offers are accepted all the same, and the logon sent after them must still get through.
TEST(TouchSession, TouchWithoutTheChannelIsDroppedAndTheSessionGoesOn) {
    auto server = testpeers::RdpScriptServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    ASSERT_TRUE(session.until(
        [](const DriverOutputEvent& e) { return std::holds_alternative<output::Connected>(e); }));
    ASSERT_TRUE(server->client_channels().has_value());
    ASSERT_TRUE(session.offer(touch_of(1, 1, 1, kDown)));
    ASSERT_TRUE(session.offer(pen_of(1, 1, 1, kDown)));
    ASSERT_TRUE(session.offer(input::RdpeiDismissHovering{1}));
    server->notify_logon("quorv");
    EXPECT_TRUE(session.until([](const DriverOutputEvent& e) {
        // The checks sit inside the condition so that they run for each event read up to the
        // logon, not only for the one that ends the wait.
        EXPECT_FALSE(std::holds_alternative<output::Terminated>(e));
        // Without the channel the application never hears that touch is ready.
        EXPECT_FALSE(std::holds_alternative<output::TouchChannelChanged>(e));
        return std::holds_alternative<output::LoggedIn>(e);
    }));
}

}  // namespace
}  // namespace quorv::rdp::testing
