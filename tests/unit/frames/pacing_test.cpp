/*
 * Drives pace_frames by hand to check when a message leaves and when it is held back. Changes
 * gather in the FrameState until 2 ms pass without a new one or 16 ms have passed since the first;
 * then the state is encoded, handed through the sink to the outlet and counted in the FrameAck.
 * With two messages in flight, pacing waits for an acknowledgement, and later changes stay in the
 * state. A test therefore paints, moves the clock and paces, in that order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "frames/encoder.hpp"
#include "frames/frame_state.hpp"
#include "frames/pacing.hpp"
#include "runtime/clock.hpp"

namespace quorv::frames {
namespace {

using namespace std::chrono_literals;

// An outlet that keeps what it is given and answers as told.
class KeptOutlet final : public FrameOutlet {
  public:
    FrameSend send_frame(std::vector<std::uint8_t> message) override {
        // The message is kept only when the answer is sent; on busy or gone it is dropped here, as
        // the caller has already given it away.
        if (answer == FrameSend::sent) sent.push_back(std::move(message));
        return answer;
    }
    bool frame_busy() const override { return busy; }

    std::vector<std::vector<std::uint8_t>> sent;
    // Separate from busy, so a test can let the check before encoding pass and still have the send
    // turned down.
    FrameSend answer = FrameSend::sent;
    bool busy = false;
};

// A session's frame pipeline on a clock that only moves when told to.
struct Paced {
    // Members are built in this order: the state needs the clock, and the sink needs the outlet.
    runtime::ManualClock clock;
    FrameState state{clock};
    FrameAck ack;
    std::shared_ptr<KeptOutlet> outlet = std::make_shared<KeptOutlet>();
    FrameSink sink{outlet};

    // Leaves a full refresh pending, so the first settle() of a test sends the whole desktop.
    Paced() { EXPECT_TRUE(state.resize_frame_buffer(64, 64)); }
    PaceStep pace() { return pace_frames(state, ack, sink, clock.steady_now()); }
    // Lets the gathering time pass, then paces.
    PaceStep settle() {
        clock.advance(kFrameGather);
        return pace();
    }
    void paint(std::uint16_t x, std::uint16_t y) {
        state.chunk_frame_rows(x, y, 1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    }
};

TEST(FramePacing, WithoutAcknowledgementsExactlyTwoMessagesGoOut) {
    Paced p;
    EXPECT_EQ(p.settle().kind, PaceKind::sent);
    p.paint(1, 1);
    EXPECT_EQ(p.settle().kind, PaceKind::sent);
    for (std::uint16_t i = 0; i < 5; ++i) {
        p.paint(10 + i, 20);
        EXPECT_EQ(p.settle().kind, PaceKind::wait_ack) << i;
    }
    p.paint(60, 60);
    EXPECT_EQ(p.outlet->sent.size(), 2u);
    EXPECT_EQ(p.ack.in_flight(), 2u);

    p.ack.acknowledge();
    EXPECT_EQ(p.ack.in_flight(), 1u);
    EXPECT_EQ(p.settle().kind, PaceKind::sent);
    ASSERT_EQ(p.outlet->sent.size(), 3u);
    // Six scattered changes went out as one message: more than eight would merge, these are few
    // and far apart, so each is its own record.
    auto read = read_frame_message(p.outlet->sent[2]);
    ASSERT_EQ(read.records.size(), 6u);
    EXPECT_EQ(read.records.back().x, 60);
    // Two messages are in flight again, yet the answer is idle and not wait_ack: with nothing
    // pending there is nothing to wait for.
    EXPECT_EQ(p.pace().kind, PaceKind::idle);
}

TEST(FramePacing, AnAcknowledgementWithNothingInFlightStaysAtZero) {
    FrameAck ack;
    ack.acknowledge();
    ack.acknowledge();
    // The count is unsigned, so going below zero would wrap to a huge number and block sending for
    // good.
    EXPECT_EQ(ack.in_flight(), 0u);
    ack.count_sent();
    ack.acknowledge();
    ack.acknowledge();
    EXPECT_EQ(ack.in_flight(), 0u);
}

TEST(FramePacing, ChangesAreGatheredForQuietOrAtMostSixteenMilliseconds) {
    Paced p;
    (void)p.settle();
    const auto t0 = p.clock.steady_now();
    p.paint(0, 0);
    EXPECT_EQ(p.pace(), (PaceStep{PaceKind::wait_until, t0 + 2ms}));
    // A change every millisecond keeps the quiet time moving until the gathering limit.
    for (int i = 1; i <= 15; ++i) {
        p.clock.advance(1ms);
        p.paint(static_cast<std::uint16_t>(i), 0);
        // At i = 15 the quiet time alone would end at t0 + 17 ms, so the limit of t0 + 16 ms takes
        // over; at i = 14 both give the same instant.
        const auto deadline = i < 15 ? p.clock.steady_now() + 2ms : t0 + 16ms;
        EXPECT_EQ(p.pace(), (PaceStep{PaceKind::wait_until, deadline})) << i;
    }
    p.clock.advance(1ms);
    p.paint(16, 0);
    EXPECT_EQ(p.pace().kind, PaceKind::sent) << "16 ms after the first unsent change";
    // After 2 ms of quiet a single change goes.
    p.ack.acknowledge();
    p.paint(0, 1);
    p.clock.advance(2ms);
    EXPECT_EQ(p.pace().kind, PaceKind::sent);
}

TEST(FramePacing, ANewPanelGetsTheWholeDesktopAtOnce) {
    Paced p;
    (void)p.settle();
    p.paint(3, 3);
    (void)p.settle();
    // Messages the old panel never acknowledged must not hold back the new one.
    ASSERT_EQ(p.ack.in_flight(), 2u);

    auto panel = std::make_shared<KeptOutlet>();
    auto old = attach_panel(p.sink, p.ack, panel);
    EXPECT_EQ(old, p.outlet);
    EXPECT_EQ(p.ack.in_flight(), 0u);
    // The refresh counts as a change: it goes after the quiet time, whether or not anything moved.
    EXPECT_EQ(p.settle().kind, PaceKind::wait_until);
    // The pace before this one turned the refresh request into a change at its own instant, so the
    // quiet time has run out only now.
    EXPECT_EQ(p.settle().kind, PaceKind::sent);
    ASSERT_EQ(panel->sent.size(), 1u);
    auto read = read_frame_message(panel->sent[0]);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].tag, FrameTag::whole_desktop);
    EXPECT_EQ(p.outlet->sent.size(), 2u) << "the old panel gets nothing more";
}

TEST(FramePacing, ARefreshOfAnEmptyDesktopIsAnEmptyMessageStillCounted) {
    Paced p;
    ASSERT_TRUE(p.state.resize_frame_buffer(0, 0));
    (void)p.settle();
    p.outlet->sent.clear();
    p.ack.acknowledge();
    p.ack.request_refresh();
    EXPECT_EQ(p.settle().kind, PaceKind::wait_until);
    EXPECT_EQ(p.settle().kind, PaceKind::sent);
    ASSERT_EQ(p.outlet->sent.size(), 1u);
    EXPECT_TRUE(p.outlet->sent[0].empty());
    EXPECT_EQ(p.ack.in_flight(), 1u);
}

TEST(FramePacing, ABusyOutletLosesNothingAndAGoneOneEndsTheSession) {
    Paced p;
    p.outlet->busy = true;
    const auto now = p.clock.steady_now() + kFrameGather;
    EXPECT_EQ(p.settle(), (PaceStep{PaceKind::wait_until, now + kFrameBusyRetry}));
    EXPECT_TRUE(p.state.pending()) << "nothing was encoded";
    EXPECT_EQ(p.ack.in_flight(), 0u);

    p.outlet->busy = false;
    p.outlet->answer = FrameSend::busy;  // filled between the check and the send
    EXPECT_EQ(p.settle().kind, PaceKind::wait_until);
    // The message was already encoded, which emptied the dirty list, and then lost. A full refresh
    // is what brings those changes back.
    EXPECT_TRUE(p.state.full_refresh()) << "the whole desktop goes next";
    EXPECT_EQ(p.ack.in_flight(), 0u);

    p.outlet->answer = FrameSend::sent;
    EXPECT_EQ(p.settle().kind, PaceKind::sent);
    ASSERT_EQ(p.outlet->sent.size(), 1u);
    EXPECT_EQ(read_frame_message(p.outlet->sent[0]).records.at(0).tag, FrameTag::whole_desktop);

    p.outlet->answer = FrameSend::gone;
    p.paint(0, 0);
    EXPECT_EQ(p.settle().kind, PaceKind::gone);
    FrameSink empty;
    FrameAck fresh;
    p.paint(0, 0);
    // A sink without an outlet answers like one whose panel has gone. The extra second puts the
    // paint well past its quiet time.
    EXPECT_EQ(pace_frames(p.state, fresh, empty, p.clock.steady_now() + 1s).kind, PaceKind::gone);
}

// A clock at the end of time.
class LastClock final : public runtime::Clock {
  public:
    std::chrono::steady_clock::time_point steady_now() const override {
        // One millisecond short of the largest instant, so adding the 2 ms quiet time would
        // overflow. Such a deadline counts as passed, and the change goes at once.
        return std::chrono::steady_clock::time_point::max() - 1ms;
    }
    std::chrono::system_clock::time_point system_now() const override { return {}; }
};

TEST(FramePacing, ADeadlineThatCannotBeRepresentedHasPassed) {
    LastClock clock;
    FrameState state(clock);
    FrameAck ack;
    auto outlet = std::make_shared<KeptOutlet>();
    FrameSink sink(outlet);
    state.set_pointer_position(1, 1);
    EXPECT_EQ(pace_frames(state, ack, sink, clock.steady_now()).kind, PaceKind::sent);
}

}  // namespace
}  // namespace quorv::frames
