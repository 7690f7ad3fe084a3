// The resize queue: the size rule, and which request goes out, waits or turns into a reconnect as
// the Display Control state, confirmations and the six-second deadlines say.
#include "rdp/resize_queue.hpp"

#include <gtest/gtest.h>

namespace quorv::rdp {
namespace {

using namespace std::chrono_literals;
using State = DisplayControlState;
using Cause = ResizeReconnectCause;
// The queue takes the time as an argument, so the tests step through its deadlines with t0 plus an
// offset and never sleep.
const ResizeQueue::Clock::time_point t0{};
const DisplaySize kCurrent{800, 600};

ResizeRequest req(std::uint16_t w, std::uint16_t h) {
    return {w, h, 100};
}

TEST(DisplaySizeRule, EvenWidthAndBothWithinLimits) {
    struct Case {
        std::uint32_t w, h;
        DisplaySize want;
    };
    // Only the width is made even: 201x201 gives 200x201, and 1921x1081 gives 1920x1081. Both
    // sides are held to 200 through 8192, so 0x0 becomes 200x200.
    for (const Case& c : {Case{1001, 199, {1000, 200}}, Case{9000, 9000, {8192, 8192}},
                          Case{200, 200, {200, 200}}, Case{201, 201, {200, 201}}, Case{0, 0, {200, 200}},
                          Case{8193, 8191, {8192, 8191}}, Case{1921, 1081, {1920, 1081}}}) {
        EXPECT_EQ(adjust_display_size(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
}

TEST(ResizeQueue, FirstRequestByDisplayControlState) {
    struct Case {
        State state;
        ResizeStep want;
        bool waiting;
    };
    for (const Case& c :
         {Case{State::Ready, resize_step::Send{req(1024, 768)}, true},
          Case{State::NotReady, resize_step::Nothing{}, true},
          Case{State::Unavailable, ResizeReconnect{1024, 768, Cause::DisplayControlUnavailable}, false}}) {
        ResizeQueue q;
        EXPECT_EQ(q.on_request(req(1024, 768), kCurrent, c.state, t0), c.want) << int(c.state);
        // A request that was sent or is held for the channel has a deadline six seconds on. One
        // turned into a reconnect leaves nothing to time.
        EXPECT_EQ(q.deadline().has_value(), c.waiting);
        if (c.waiting) {
            EXPECT_EQ(*q.deadline(), t0 + 6s);
        }
    }
}

TEST(ResizeQueue, CurrentSizeWritesNothing) {
    ResizeQueue q;
    EXPECT_EQ(q.on_request(req(800, 600), kCurrent, State::Ready, t0), ResizeStep{resize_step::Nothing{}});
    // The size is compared before the channel state matters: a request for the current size must
    // not cause a reconnect even when Display Control is unavailable.
    EXPECT_EQ(q.on_request(req(800, 600), kCurrent, State::Unavailable, t0),
              ResizeStep{resize_step::Nothing{}});
    EXPECT_TRUE(q.idle());
}

TEST(ResizeQueue, NewestWaitingRequestGoesOutAfterConfirmation) {
    ResizeQueue q;
    ASSERT_EQ(q.on_request(req(1000, 700), kCurrent, State::Ready, t0),
              ResizeStep{resize_step::Send{req(1000, 700)}});
    EXPECT_EQ(q.on_request(req(1100, 700), kCurrent, State::Ready, t0 + 1s),
              ResizeStep{resize_step::Nothing{}});
    // Only one request waits at a time, so 1200x700 replaces 1100x700, which is never sent.
    EXPECT_EQ(q.on_request(req(1200, 700), kCurrent, State::Ready, t0 + 2s),
              ResizeStep{resize_step::Nothing{}});
    // Nothing goes out while the first is in flight.
    EXPECT_EQ(q.after_output(State::Ready, t0 + 3s), ResizeStep{resize_step::Nothing{}});
    // Confirming frees the in-flight place but returns no step; the waiting request leaves on the
    // next after_output.
    q.confirm();
    EXPECT_EQ(q.after_output(State::Ready, t0 + 4s), ResizeStep{resize_step::Send{req(1200, 700)}});
    // The six seconds start again at the send: 4 + 6 = 10, not 2 + 6 = 8 from when the request
    // arrived.
    EXPECT_EQ(*q.deadline(), t0 + 10s);
    // 1200x700 is now in flight and nothing waits, so a repeated call at the same moment must not
    // send it twice.
    EXPECT_EQ(q.after_output(State::Ready, t0 + 4s), ResizeStep{resize_step::Nothing{}});
    q.confirm();
    EXPECT_TRUE(q.idle());
}

TEST(ResizeQueue, WaitingRequestFollowsTheChannel) {
    ResizeQueue q;
    ASSERT_EQ(q.on_request(req(1024, 768), kCurrent, State::NotReady, t0),
              ResizeStep{resize_step::Nothing{}});
    EXPECT_EQ(q.after_output(State::NotReady, t0 + 1s), ResizeStep{resize_step::Nothing{}});
    EXPECT_EQ(q.after_output(State::Ready, t0 + 2s), ResizeStep{resize_step::Send{req(1024, 768)}});

    // Same start, but the channel turns out to be unavailable: the held size is passed on in a
    // reconnect at once, without waiting for the deadline at t0 + 6s.
    ResizeQueue closed;
    ASSERT_EQ(closed.on_request(req(1024, 768), kCurrent, State::NotReady, t0),
              ResizeStep{resize_step::Nothing{}});
    const ResizeStep again{ResizeReconnect{1024, 768, Cause::DisplayControlUnavailable}};
    EXPECT_EQ(closed.after_output(State::Unavailable, t0 + 1s), again);
}

TEST(ResizeQueue, ExpiredSlotsAskForAReconnect) {
    ResizeQueue pending;
    pending.on_request(req(1024, 768), kCurrent, State::NotReady, t0);
    // The deadline itself counts as expired: 5999 ms is too early, 6 s is enough. The cause tells
    // which wait ran out, here the one for the channel to become ready.
    EXPECT_FALSE(pending.expired(t0 + 5999ms));
    EXPECT_EQ(pending.expired(t0 + 6s), (ResizeReconnect{1024, 768, Cause::CapabilitiesTimedOut}));

    ResizeQueue sent;
    sent.on_request(req(1024, 768), kCurrent, State::Ready, t0);
    sent.on_request(req(1280, 720), kCurrent, State::Ready, t0 + 1s);
    // Two deadlines run now, t0 + 6s for the sent request and t0 + 7s for the waiting one, and
    // deadline() gives the earlier.
    EXPECT_EQ(*sent.deadline(), t0 + 6s);
    // The reconnect carries the size of the request that expired, 1024x768, not the newer 1280x720
    // still waiting.
    EXPECT_EQ(sent.expired(t0 + 6s), (ResizeReconnect{1024, 768, Cause::ReactivationTimedOut}));
    sent.confirm();
    // With the first confirmed, the waiting request's own deadline remains, counted from its
    // arrival: 1 + 6 = 7. At t0 + 6s it has therefore not expired.
    EXPECT_EQ(*sent.deadline(), t0 + 7s);
    EXPECT_FALSE(sent.expired(t0 + 6s));
}

}  // namespace
}  // namespace quorv::rdp
