/*
 * Checks the channel that carries a session's output events from its sender to one receiver.
 * Regions and state changes go through a bounded queue in order, while desktop images and pointer
 * shapes each have a slot where a newer value replaces the older. A send can wait until a stop
 * signal is raised, an offer returns at once, and the final event is accepted beyond the queue's
 * limit. The last tests drop one end and look at what the other still gets.
 */
#include <gtest/gtest.h>

#include <thread>

#include "rdp/output_channel.hpp"
#include "rdp/stop_signal.hpp"

namespace quorv::rdp {
namespace {

// Takes events until none is ready and keeps their variant index only, which is enough to compare
// kinds and order.
std::vector<std::size_t> drain(OutputEventReceiver& rx) {
    std::vector<std::size_t> kinds;
    while (auto e = rx.try_receive()) kinds.push_back(e->index());
    return kinds;
}

// Positions of the alternatives in DriverOutputEvent. Adding or moving an alternative there shifts
// these numbers.
constexpr std::size_t kConnected = 0, kLoggedIn = 1, kImage = 2, kRegion = 3, kDefault = 5;

TEST(RdpOutputChannel, LatestValuesKeepOnlyTheNewest) {
    auto [tx, rx] = new_output_channel(16);
    StopSignal stop;
    ASSERT_EQ(tx.send_or_stop(output::FullImage{1, 1, {0x111111}}, stop), OutputSend::Sent);
    ASSERT_EQ(tx.send_or_stop(output::FullImage{1, 1, {0x222222}}, stop), OutputSend::Sent);
    ASSERT_TRUE(tx.try_send(output::PointerHidden{}));
    ASSERT_TRUE(tx.try_send(output::PointerDefault{}));
    std::vector<DriverOutputEvent> got;
    while (auto e = rx.try_receive()) got.push_back(std::move(*e));
    // Four sends leave two events, because the two images share one slot and the two pointer
    // shapes another.
    ASSERT_EQ(got.size(), 2U);
    for (auto& e : got) {
        if (auto* image = std::get_if<output::FullImage>(&e)) {
            EXPECT_EQ(image->pixels, std::vector<std::uint32_t>{0x222222});
        } else {
            EXPECT_EQ(e.index(), kDefault);
        }
    }
}

TEST(RdpOutputChannel, AnOfferNeverWaitsAndTheRoomWakeUpComesWithTheNextTake) {
    auto [tx, rx] = new_output_channel(2);
    int wakes = 0;
    tx.set_room_wake([&wakes] { ++wakes; });
    // The number x serves as pixel value and as left and right edge, so a received region can be
    // told by its left edge. The pixel count is free of the rectangle's size, which lets a test
    // fill the pixel limit with a single event.
    auto region = [](std::uint16_t x, std::size_t pixels = 1) {
        return output::RegionUpdate{std::vector<std::uint32_t>(pixels, x), x, 0, x, 0, 8, 1};
    };
    EXPECT_EQ(tx.offer(region(0)), OutputSend::Sent);
    EXPECT_EQ(tx.offer(region(1)), OutputSend::Sent);
    EXPECT_EQ(tx.offer(region(2)), OutputSend::Full) << "the queue holds two";
    EXPECT_EQ(tx.offer(output::FullImage{1, 1, {1}}), OutputSend::Sent) << "latest values never queue";
    EXPECT_EQ(wakes, 0);
    ASSERT_TRUE(rx.try_receive());  // the image or the first region
    ASSERT_TRUE(rx.try_receive());
    // Whichever of the three waiting events were taken, at least one was a region, so the queue
    // has room. The callback runs once for the refusal, not once for each take.
    EXPECT_EQ(wakes, 1) << "room came after an offer found none";
    EXPECT_EQ(tx.offer(region(3)), OutputSend::Sent);
    std::vector<std::uint16_t> order;
    while (auto e = rx.try_receive())
        if (auto* r = std::get_if<output::RegionUpdate>(&*e)) order.push_back(r->left);
    EXPECT_EQ(order.back(), 3) << "the refused region was not queued";
    EXPECT_EQ(wakes, 1) << "no offer was refused since";

    // Region pixels: one region of any size goes into an empty queue; beside it only what fits.
    EXPECT_EQ(tx.offer(region(4, kQueuedRegionPixels)), OutputSend::Sent);
    EXPECT_EQ(tx.offer(region(5)), OutputSend::Full);
    EXPECT_EQ(tx.offer(output::LoggedIn{}), OutputSend::Sent) << "events without pixels still fit";
    // Takes the large region, which frees its pixels and makes the wake-up due after the refusal
    // above.
    ASSERT_TRUE(rx.try_receive());
    // With LoggedIn still waiting, this region brings the queue back to its limit of two, so the
    // offer of region 7 is refused.
    EXPECT_EQ(tx.offer(region(6)), OutputSend::Sent);
    EXPECT_EQ(wakes, 2);
    tx.set_room_wake(nullptr);
    EXPECT_EQ(tx.offer(region(7)), OutputSend::Full);
    ASSERT_TRUE(rx.try_receive());
    EXPECT_EQ(wakes, 2) << "a wake-up taken away is not called";
}

TEST(RdpOutputChannel, RegionUpdatesAreQueuedInOrderAndNoneIsReplaced) {
    auto [tx, rx] = new_output_channel(16);
    StopSignal stop;
    for (std::uint16_t x = 0; x < 3; ++x)
        ASSERT_EQ(tx.send_or_stop(output::RegionUpdate{{x}, x, 0, x, 0, 3, 1}, stop), OutputSend::Sent);
    for (std::uint16_t x = 0; x < 3; ++x) {
        auto e = rx.try_receive();
        ASSERT_TRUE(e);
        ASSERT_EQ(e->index(), kRegion);
        EXPECT_EQ(std::get<output::RegionUpdate>(*e).left, x);
    }
    EXPECT_FALSE(rx.try_receive());
}

TEST(RdpOutputChannel, AFullQueueWaitsUntilStopped) {
    auto [tx, rx] = new_output_channel(16);
    StopSignal stop;
    for (int i = 0; i < 16; ++i) ASSERT_EQ(tx.send_or_stop(output::LoggedIn{}, stop), OutputSend::Sent);
    EXPECT_FALSE(tx.try_send(output::LoggedIn{}));
    OutputSend result = OutputSend::Sent;
    // The sender may already be waiting when the stop is raised, or may start after it. Both
    // orders end in Cancelled, so the test needs no delay.
    std::thread sender([&] { result = tx.send_or_stop(output::Connected{}, stop); });
    stop.raise();
    // The result is written by the other thread and may be read only after this join.
    sender.join();
    EXPECT_EQ(result, OutputSend::Cancelled);
    const auto kinds = drain(rx);
    // The cancelled Connected left nothing behind: just the 16 earlier events come out.
    EXPECT_EQ(kinds, std::vector<std::size_t>(16, kLoggedIn));
}

TEST(RdpOutputChannel, TheFinalEventGoesIntoAFullQueueAfterWhatItHolds) {
    auto [tx, rx] = new_output_channel(4);
    StopSignal stop;
    for (std::uint16_t x = 0; x < 4; ++x)
        ASSERT_EQ(tx.send_or_stop(output::RegionUpdate{{x}, x, 0, x, 0, 4, 1}, stop), OutputSend::Sent);
    stop.raise();
    // The stop came while the queue was full: the last event still reaches the reader, last.
    ASSERT_EQ(tx.send_or_stop(output::Terminated{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}},
                              stop),
              OutputSend::Cancelled);
    EXPECT_TRUE(
        tx.send_final(output::Terminated{DisconnectReason{DisconnectReason::Kind::UserInitiated, {}}}));
    const auto kinds = drain(rx);
    // One more than the limit of four, as send_final does not wait for room.
    ASSERT_EQ(kinds.size(), 5U);
    EXPECT_EQ(kinds.front(), kRegion);
    EXPECT_EQ(kinds.back(), DriverOutputEvent{output::Terminated{}}.index());
}

TEST(RdpOutputChannel, AGoneReceiverClosesQueuedSendsOnly) {
    auto channel = new_output_channel(16);
    // The two ends are moved out separately so that the receiver can be destroyed while the sender
    // lives on.
    OutputEventSender tx = std::move(channel.sender);
    { OutputEventReceiver gone = std::move(channel.receiver); }
    StopSignal stop;
    EXPECT_EQ(tx.send_or_stop(output::Connected{}, stop), OutputSend::Closed);
    EXPECT_FALSE(tx.send_waiting(output::LoggedIn{}));
    EXPECT_FALSE(tx.send_final(output::Terminated{}));
    // An image goes into its slot and not into the queue, so this send does not notice that the
    // receiver is gone.
    EXPECT_EQ(tx.send_or_stop(output::FullImage{}, stop), OutputSend::Sent);
}

TEST(RdpOutputChannel, AGoneSenderLeavesQueueAndSlotsThenEnds) {
    auto channel = new_output_channel(16);
    {
        OutputEventSender tx = std::move(channel.sender);
        ASSERT_TRUE(tx.try_send(output::Connected{}));
        ASSERT_TRUE(tx.try_send(output::FullImage{2, 1, {1, 2}}));
        ASSERT_TRUE(tx.try_send(output::LoggedIn{}));
    }
    // The sender is gone, but the channel has not ended while events are still waiting.
    EXPECT_FALSE(channel.receiver.ended());
    // The queue is emptied before the slots: the image was sent second and comes out last.
    EXPECT_EQ(drain(channel.receiver), (std::vector<std::size_t>{kConnected, kLoggedIn, kImage}));
    EXPECT_TRUE(channel.receiver.ended());
}

}  // namespace
}  // namespace quorv::rdp
