/*
 * Drives the registry's free functions against hand-made session handles, so no connection or
 * session thread is needed. Input, resize and touch calls look a session up by name and put an
 * event in its input queue, which the tests then empty with take() to see what arrived.
 * Disconnecting instead works on the stop signal and the map entry. Refusals are compared word for
 * word, so changing a message's text breaks these tests.
 */
#include <gtest/gtest.h>

#include "rdp/registry.hpp"

namespace quorv::rdp {
namespace {

// Each call makes its own queue and signals, so sessions built from it share nothing. The capacity
// of 128 is what the input test fills exactly.
RdpSessionHandle handle() {
    RdpSessionHandle h;
    h.control.input = std::make_shared<InputQueue>(128);
    h.control.stop = std::make_shared<StopSignal>();
    h.control.shutdown = std::make_shared<StopSignal>();
    h.thread_finished = std::make_shared<std::atomic<bool>>(false);
    return h;
}

TEST(RdpRegistry, InputIsOfferedWithoutWaiting) {
    RdpRegistry registry;
    registry.sessions.emplace("a", handle());
    EXPECT_EQ(send_rdp_input(registry, "b", fastpath::Keyboard{0, 1}).message(), "no RDP session b");
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(send_rdp_input(registry, "a", fastpath::Keyboard{0, 1}));
    EXPECT_EQ(send_rdp_input(registry, "a", fastpath::Keyboard{0, 2}).message(), "no available capacity");
    // The queue still holds 128 events here, so a closed queue must be reported as closed even
    // when it is also full.
    registry.sessions.at("a").control.input->close();
    EXPECT_EQ(send_rdp_input(registry, "a", fastpath::Keyboard{0, 1}).message(), "channel closed");
}

TEST(RdpRegistry, ResizeIsClamped) {
    RdpRegistry registry;
    registry.sessions.emplace("a", handle());
    // Limits apply to each side alone: 100 rises to 200 and 10000 falls to 8192. Here an odd
    // height drops too, 769 to 768, whereas adjust_display_size keeps one.
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{100, 10000}, {200, 8192}}, {{1025, 769}, {1024, 768}}, {{1920, 1080}, {1920, 1080}}};
    for (auto [in, out] : cases) {
        ASSERT_TRUE(resize_rdp_session(registry, "a", static_cast<std::uint16_t>(in.first),
                                       static_cast<std::uint16_t>(in.second)));
        auto event = registry.sessions.at("a").control.input->take();
        ASSERT_TRUE(event);
        const auto& resize = std::get<input::Resize>(*event);
        EXPECT_EQ(resize.width, out.first);
        EXPECT_EQ(resize.height, out.second);
        EXPECT_EQ(resize.scale_factor, 100U);
    }
    EXPECT_EQ(resize_rdp_session(registry, "x", 800, 600).message(), "no RDP session x");
}

// Touch goes to the session only while its touch channel is ready; otherwise the answer says why.
TEST(RdpRegistry, TouchIsRefusedWithASentenceUnlessTheChannelIsReady) {
    RdpRegistry registry;
    registry.sessions.emplace("a", handle());
    // A reference to the session's own state, so each store below changes what the next
    // send_rdp_touch sees. Before any store the channel counts as not opened.
    auto& kept = *registry.sessions.at("a").touch;
    const touch::Frame down{
        {touch::Contact{1, 10, 20, touch::kDown | touch::kInRange | touch::kInContact, {}, {}, {}}}};
    EXPECT_EQ(send_rdp_touch(registry, "b", down).message(), "no RDP session b");
    EXPECT_EQ(send_rdp_touch(registry, "a", down).message(),
              "The remote desktop has not opened its touch input channel; touch goes to it as the pointer.");
    kept.store(TouchChannelState::Suspended);
    EXPECT_EQ(send_rdp_touch(registry, "a", down).message(),
              "The remote desktop has suspended touch input; touch goes to it as the pointer.");
    // Proves that neither refusal left an event behind, which the take() after the accepted touch
    // would otherwise return first.
    EXPECT_FALSE(registry.sessions.at("a").control.input->take());

    kept.store(TouchChannelState::Ready);
    ASSERT_TRUE(send_rdp_touch(registry, "a", down));
    auto event = registry.sessions.at("a").control.input->take();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<input::RdpeiTouch>(*event).frames, std::vector<touch::Frame>{down});
    // The protocol's checks hold before anything is queued.
    const touch::Frame twice{{down.contacts[0], down.contacts[0]}};
    // The channel is still Ready, so this refusal comes from the frame check. Positions count from
    // 0: contact 1 is the second one.
    EXPECT_EQ(send_rdp_touch(registry, "a", twice).message(),
              "touch frame 0 contact 1: contact id used twice");
    EXPECT_FALSE(registry.sessions.at("a").control.input->take());
}

TEST(RdpRegistry, DisconnectAndCloseAllStopSessions) {
    RdpRegistry registry;
    registry.sessions.emplace("a", handle());
    registry.sessions.emplace("b", handle());
    registry.sessions.emplace("c", handle());
    // Keep a shared pointer first: disconnecting removes the map entry, and the signal could not
    // be reached through it afterwards.
    auto stop_a = registry.sessions.at("a").control.stop;
    ASSERT_TRUE(disconnect_rdp_session(registry, "a"));
    EXPECT_TRUE(stop_a->raised());
    EXPECT_EQ(disconnect_rdp_session(registry, "a").message(), "no RDP session a");
    auto stop_b = registry.sessions.at("b").control.stop;
    close_all_rdp_sessions(registry);
    EXPECT_TRUE(registry.sessions.empty());
    EXPECT_TRUE(stop_b->raised());
}

}  // namespace
}  // namespace quorv::rdp
