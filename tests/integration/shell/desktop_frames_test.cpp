// Desktop frame messages over the real /ipc WebSocket on 127.0.0.1: a 4K desktop with two
// messages waiting for the page, next to other streams of the same window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "frames/encoder.hpp"
#include "frames/frame_state.hpp"
#include "frames/pacing.hpp"
#include "runtime/clock.hpp"
#include "two_channel_page.hpp"

namespace quorv::shell {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t k4kWidth = 3840;
constexpr std::uint16_t k4kHeight = 2160;

class DesktopFrameChannel : public testing::TwoChannelPage {
  protected:
    // The shell with its usual limits, except that a page may think for as long as the test needs.
    // The page creates a desktop channel (1) and another stream's channel (2) in one call.
    void SetUp() override {
        SendLimits limits;
        limits.stall_timeout = std::chrono::hours(1);
        open(limits, "onFrame", "onData");
        desktop = channel1;
        other = channel2;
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

    std::shared_ptr<dispatch::StreamChannel> desktop;
    std::shared_ptr<dispatch::StreamChannel> other;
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

// A 4K desktop (33 MB) is more than one message carries: it goes in pieces of whole rows, two in
// flight at most, and what other streams of the window send passes between the pieces.
TEST_F(DesktopFrameChannel, AFourKDesktopGoesInPiecesThatOtherStreamsPassAndLosesNothing) {
    runtime::ManualClock clock;
    frames::FrameState state(clock);
    frames::FrameAck ack;
    frames::FrameSink sink(desktop);
    auto pace = [&] {
        clock.advance(frames::kFrameGather);
        return pace_frames(state, ack, sink, clock.steady_now()).kind;
    };
    // The desktop as the page draws it from the records it reads.
    Bytes drawn(std::size_t{k4kWidth} * k4kHeight * 4, 0);
    std::uint32_t next_index = 0;
    auto read_piece = [&] {
        auto piece = read_binary();
        EXPECT_EQ(piece.channel, 1u);
        EXPECT_EQ(piece.index, next_index++);
        EXPECT_LE(piece.payload.size(), frames::kMaxMessageRowBytes + frames::kRectHeaderBytes);
        auto read = frames::read_frame_message(piece.payload);
        EXPECT_TRUE(read.complete);
        for (const auto& r : read.records) {
            EXPECT_EQ(r.desktop_width, k4kWidth);
            EXPECT_EQ(r.desktop_height, k4kHeight);
            for (std::size_t row = 0; row < r.height; ++row)
                std::copy_n(r.pixels.begin() + static_cast<std::ptrdiff_t>(row * r.width * 4), r.width * 4,
                            drawn.begin() + static_cast<std::ptrdiff_t>(((r.y + row) * k4kWidth + r.x) * 4));
        }
        return read;
    };

    ASSERT_TRUE(state.resize_frame_buffer(k4kWidth, k4kHeight));
    const Bytes first = picture(k4kWidth, k4kHeight, 0);
    state.chunk_frame_rows(0, 0, k4kWidth, k4kHeight, first);
    // The page reads nothing for now: two pieces go out, the third waits for the page.
    ASSERT_EQ(pace(), frames::PaceKind::sent);
    ASSERT_EQ(pace(), frames::PaceKind::sent);
    ASSERT_EQ(pace(), frames::PaceKind::wait_ack);
    // Every pixel changes, then two more.
    const Bytes second = picture(k4kWidth, k4kHeight, 1);
    state.chunk_frame_rows(0, 0, k4kWidth, k4kHeight, second);
    state.chunk_frame_rows(100, 200, 2, 1, Bytes(8, 0x77));

    // Other streams of the window go on meanwhile.
    EXPECT_TRUE(other->send_json(R"({"other":1})"));
    const Bytes small(1000, 0x42);
    EXPECT_TRUE(other->send_bytes(small));
    EXPECT_FALSE(connection->closed());
    EXPECT_EQ(connection->stats().dropped_frames, 0u);

    // The page reads the two pieces (the first is the whole desktop's record), then the other
    // stream's frames: they did not wait for the rest of the desktop.
    auto read = read_piece();
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].tag, frames::FrameTag::whole_desktop);
    EXPECT_EQ(read.records[0].y, 0);
    EXPECT_LT(read.records[0].height, k4kHeight);
    ack.acknowledge();
    read = read_piece();
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].tag, frames::FrameTag::region);
    ack.acknowledge();
    EXPECT_EQ(page->read(60), R"({"t":"channel","channel":2,"index":0,"payload":{"other":1}})");
    auto bulk = read_binary();
    EXPECT_EQ(bulk.channel, 2u);
    EXPECT_EQ(bulk.payload, small);

    // The rest follows piece by piece, each acknowledged, until nothing is pending.
    for (int i = 0; i < 100 && state.pending(); ++i) {
        ASSERT_EQ(pace(), frames::PaceKind::sent);
        read_piece();
        ack.acknowledge();
    }
    EXPECT_FALSE(state.pending());
    Bytes want = second;
    for (std::size_t x : {100u, 101u})
        std::copy_n(Bytes{0x77, 0x77, 0x77, 255}.begin(), 4,
                    want.begin() + static_cast<std::ptrdiff_t>((200 * std::size_t{k4kWidth} + x) * 4));
    EXPECT_TRUE(drawn == want) << "the page's desktop differs from the last one";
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
