#include <gtest/gtest.h>

#include "rdp/registry.hpp"

namespace quorv::rdp {
namespace {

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
    registry.sessions.at("a").control.input->close();
    EXPECT_EQ(send_rdp_input(registry, "a", fastpath::Keyboard{0, 1}).message(), "channel closed");
}

TEST(RdpRegistry, ResizeIsClamped) {
    RdpRegistry registry;
    registry.sessions.emplace("a", handle());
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

TEST(RdpRegistry, DisconnectAndCloseAllStopSessions) {
    RdpRegistry registry;
    registry.sessions.emplace("a", handle());
    registry.sessions.emplace("b", handle());
    registry.sessions.emplace("c", handle());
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
