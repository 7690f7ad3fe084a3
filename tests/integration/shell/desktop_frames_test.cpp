// Desktop frame messages over the real /ipc WebSocket on 127.0.0.1: a 4K desktop with two
// messages waiting for the page, next to other streams of the same window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "frames/encoder.hpp"
#include "frames/frame_state.hpp"
#include "frames/pacing.hpp"
#include "ipc/dispatcher.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "ws_client.hpp"

namespace quorv::shell {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t k4kWidth = 3840;
constexpr std::uint16_t k4kHeight = 2160;

class DesktopFrameChannel : public ::testing::Test {
  protected:
    // The shell with its usual limits, except that a page may think for as long as the test needs.
    void SetUp() override {
        SendLimits limits;
        limits.stall_timeout = std::chrono::hours(1);
        ServerOptions options;
        options.limits = limits;
        options.dispatch = [](dispatch::FrontendCall call) { return ipc::invoke_dispatch(std::move(call)); };
        server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
        server->context()->set_app_state(state::AppState::create(home.data_dir()));
        ASSERT_TRUE(server->listen(home.data_dir() / "shell-port"));
        test::UpgradeRequest request;
        request.target = "/ipc?window=main";
        request.cookie = server->policy().cookie_name() + "=" + server->policy().token().hex();
        page = std::make_unique<test::WsClient>(server->port(), request);
        ASSERT_TRUE(page->open());
        // The page creates a desktop channel (1) and another stream's channel (2) in one call.
        (void)page->call(1, "no_such_command", R"({"onFrame":{"__channel":1},"onData":{"__channel":2}})");
        desktop = server->context()->stream_channel("main", 1);
        other = server->context()->stream_channel("main", 2);
        connection = server->context()->hub().find("main");
        ASSERT_TRUE(desktop && other && connection);
    }

    // The next frame the page reads, split into its channel, index and payload.
    struct PageFrame {
        std::uint32_t channel = 0;
        std::uint32_t index = 0;
        Bytes payload;
    };
    PageFrame read_binary() {
        auto frame = page->read(60);
        EXPECT_TRUE(frame && frame->size() >= 8);
        if (!frame || frame->size() < 8) return {};
        PageFrame out;
        std::memcpy(&out.channel, frame->data(), 4);
        std::memcpy(&out.index, frame->data() + 4, 4);
        out.payload.assign(frame->begin() + 8, frame->end());
        return out;
    }

    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::unique_ptr<test::WsClient> page;
    std::shared_ptr<dispatch::StreamChannel> desktop;
    std::shared_ptr<dispatch::StreamChannel> other;
    std::shared_ptr<Connection> connection;
};

// Pixel (x, y) of the test picture, with `shade` mixed in so that two pictures differ everywhere.
Bytes picture(std::uint16_t width, std::uint16_t height, std::uint8_t shade) {
    Bytes rows(std::size_t{width} * height * 4);
    std::size_t i = 0;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            rows[i++] = static_cast<std::uint8_t>(x);
            rows[i++] = static_cast<std::uint8_t>(y);
            rows[i++] = static_cast<std::uint8_t>(x + y + shade);
            rows[i++] = 255;
        }
    }
    return rows;
}

TEST_F(DesktopFrameChannel, AFourKDesktopWithTwoMessagesInFlightLosesNothingAndKeepsTheWindowOpen) {
    runtime::ManualClock clock;
    frames::FrameState state(clock);
    frames::FrameAck ack;
    frames::FrameSink sink(desktop);
    auto pace = [&] {
        clock.advance(frames::kFrameGather);
        return pace_frames(state, ack, sink, clock.steady_now()).kind;
    };

    ASSERT_TRUE(state.resize_frame_buffer(k4kWidth, k4kHeight));
    const Bytes first = picture(k4kWidth, k4kHeight, 0);
    state.chunk_frame_rows(0, 0, k4kWidth, k4kHeight, first);
    // The page reads nothing for now. A whole 4K desktop (33 MB, over the connection's 32 MiB),
    // then a change of every pixel (another 33 MB).
    ASSERT_EQ(pace(), frames::PaceKind::sent);
    const Bytes second = picture(k4kWidth, k4kHeight, 1);
    state.chunk_frame_rows(0, 0, k4kWidth, k4kHeight, second);
    ASSERT_EQ(pace(), frames::PaceKind::sent);
    // A third change waits for the page.
    state.chunk_frame_rows(100, 200, 2, 1, Bytes(8, 0x77));
    ASSERT_EQ(pace(), frames::PaceKind::wait_ack);

    // Other streams of the window go on meanwhile.
    EXPECT_TRUE(other->send_json(R"({"other":1})"));
    const Bytes small(1000, 0x42);
    EXPECT_TRUE(other->send_bytes(small));
    EXPECT_FALSE(connection->closed());
    const auto stats = connection->stats();
    EXPECT_EQ(stats.dropped_frames, 0u);
    EXPECT_GE(stats.desktop_frames, 1u) << "the page has not read the first message yet";

    // The page reads: both desktops whole, then the other stream's frames, in order.
    auto one = read_binary();
    EXPECT_EQ(one.channel, 1u);
    EXPECT_EQ(one.index, 0u);
    auto read = frames::read_frame_message(one.payload);
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].tag, frames::FrameTag::whole_desktop);
    EXPECT_EQ(read.records[0].width, k4kWidth);
    EXPECT_EQ(read.records[0].desktop_height, k4kHeight);
    EXPECT_TRUE(read.records[0].pixels == first);
    ack.acknowledge();

    auto two = read_binary();
    EXPECT_EQ(two.index, 1u);
    read = frames::read_frame_message(two.payload);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].tag, frames::FrameTag::region)
        << "a change covering everything, sent as a region";
    EXPECT_EQ(read.records[0].width, k4kWidth);
    EXPECT_TRUE(read.records[0].pixels == second);

    EXPECT_EQ(page->read(60), R"({"t":"channel","channel":2,"index":0,"payload":{"other":1}})");
    auto bulk = read_binary();
    EXPECT_EQ(bulk.channel, 2u);
    EXPECT_EQ(bulk.payload, small);

    // The acknowledgement released the third message, which carries the change made meanwhile.
    ASSERT_EQ(pace(), frames::PaceKind::sent);
    auto three = read_binary();
    EXPECT_EQ(three.index, 2u);
    read = frames::read_frame_message(three.payload);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].x, 100);
    EXPECT_EQ(read.records[0].y, 200);
    EXPECT_EQ(read.records[0].pixels, (Bytes{0x77, 0x77, 0x77, 255, 0x77, 0x77, 0x77, 255}));
    EXPECT_FALSE(connection->closed());
}

TEST_F(DesktopFrameChannel, ABusyChannelQueuesNothingAndStaysOpen) {
    // Messages larger than the socket buffers of both ends, so the page not reading holds them.
    const Bytes big(64u << 20, 0x11);
    ASSERT_EQ(desktop->send_frame(big), frames::FrameSend::sent);
    ASSERT_EQ(desktop->send_frame(big), frames::FrameSend::sent);
    EXPECT_TRUE(desktop->frame_busy());
    EXPECT_EQ(desktop->send_frame(Bytes{1, 2, 3}), frames::FrameSend::busy);
    EXPECT_FALSE(other->frame_busy()) << "each channel holds its own two";
    EXPECT_TRUE(other->send_json("1"));
    EXPECT_FALSE(connection->closed());

    EXPECT_EQ(read_binary().index, 0u);
    EXPECT_EQ(read_binary().index, 1u);
    EXPECT_EQ(page->read(60), R"({"t":"channel","channel":2,"index":0,"payload":1})");
    // The busy message took no index: the channel's next message is number 2.
    EXPECT_TRUE(desktop->send_json("2"));
    EXPECT_EQ(page->read(60), R"({"t":"channel","channel":1,"index":2,"payload":2})");
    EXPECT_FALSE(desktop->frame_busy());
}

TEST_F(DesktopFrameChannel, AnEndedChannelOrAClosedPageIsGone) {
    desktop->end();
    EXPECT_EQ(desktop->send_frame(Bytes{1}), frames::FrameSend::gone);
    EXPECT_EQ(other->send_frame(Bytes{1}), frames::FrameSend::sent);
    (void)read_binary();

    page.reset();  // the window goes away
    for (int i = 0; i < 3000 && !connection->closed(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(connection->closed());
    EXPECT_EQ(other->send_frame(Bytes{1}), frames::FrameSend::gone);
    EXPECT_FALSE(other->frame_busy());
}

}  // namespace
}  // namespace quorv::shell
