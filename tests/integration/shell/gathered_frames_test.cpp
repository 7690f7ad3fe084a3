// Bursts of channel messages over the real /ipc WebSocket on 127.0.0.1, where small messages queued
// behind each other go out gathered into few socket writes: every message still arrives whole, once
// and in order, beside messages too large to gather, binary frames, the page's pings and the close
// frame that ends the page.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "two_channel_page.hpp"

namespace quorv::shell {
namespace {

namespace json = boost::json;

class GatheredFrames : public testing::TwoChannelPage {
  protected:
    // The page may think for as long as the test needs, and large bursts are not dropped.
    void SetUp() override {
        SendLimits limits;
        limits.stall_timeout = std::chrono::hours(1);
        limits.bulk_bytes = 64u << 20;
        limits.max_bytes = 256u << 20;
        open(limits, "lines", "bulk");
        lines = channel1;
        bulk = channel2;
    }

    // What the page saw of each channel: the next index it expects, and the faults found.
    struct Seen {
        std::uint32_t next_line = 0;  // channel 1's messages are "0", "1", ...
        std::uint32_t next_bulk = 0;  // channel 2's, text and binary, by index
        std::vector<std::string> faults;
    };

    // Reads one frame into `seen`; false when the socket ended or nothing came for 60 s.
    bool take(Seen& seen) {
        auto frame = page->read(60);
        if (!frame) return false;
        if (frame->size() >= 8 && frame->front() != '{') {
            std::uint32_t channel = 0;
            std::uint32_t index = 0;
            std::memcpy(&channel, frame->data(), 4);
            std::memcpy(&index, frame->data() + 4, 4);
            if (channel != 2 || index != seen.next_bulk || frame->size() != 8 + kBinaryBytes)
                seen.faults.push_back("binary frame " + std::to_string(channel) + "/" +
                                      std::to_string(index));
            ++seen.next_bulk;
            return true;
        }
        const json::value value = json::parse(*frame);
        const auto& object = value.as_object();
        if (!object.contains("channel") || !object.contains("payload")) return true;
        const auto channel = object.at("channel").to_number<std::uint32_t>();
        const auto index = object.at("index").to_number<std::uint32_t>();
        const std::string payload(object.at("payload").as_string());
        if (channel == 1) {
            if (index != seen.next_line || payload != std::to_string(seen.next_line))
                seen.faults.push_back("line " + std::to_string(index) + " is " + payload.substr(0, 40));
            ++seen.next_line;
        } else {
            if (index != seen.next_bulk || payload != std::string(kLargeText, 'x'))
                seen.faults.push_back("large text " + std::to_string(index));
            ++seen.next_bulk;
        }
        return true;
    }

    static constexpr std::size_t kLargeText = 100 * 1024;  // more than a gathered write holds
    static constexpr std::size_t kBinaryBytes = 3000;

    std::shared_ptr<dispatch::StreamChannel> lines;
    std::shared_ptr<dispatch::StreamChannel> bulk;
};

TEST_F(GatheredFrames, ABurstArrivesWholeOnceAndInOrderBesideLargeFramesAndPings) {
    constexpr std::uint32_t kLines = 60000;
    constexpr std::uint32_t kEvery = 1500;  // a large text and a binary frame after so many lines
    std::thread producer([&] {
        const std::string large = "\"" + std::string(kLargeText, 'x') + "\"";
        const std::vector<std::uint8_t> binary(kBinaryBytes, 0x5a);
        for (std::uint32_t i = 0; i < kLines; ++i) {
            if (!lines->send_json("\"" + std::to_string(i) + "\"")) return;
            if (i % kEvery == kEvery - 1) {
                if (!bulk->send_json(large) || !bulk->send_bytes(binary)) return;
            }
        }
    });
    Seen seen;
    const std::uint32_t bulk_frames = 2 * (kLines / kEvery);
    std::uint64_t frames = 0;
    while (seen.next_line < kLines || seen.next_bulk < bulk_frames) {
        ASSERT_TRUE(take(seen)) << "after " << seen.next_line << " lines and " << seen.next_bulk << " others";
        // The page pings now and then, so the server's pongs fall in the middle of bursts.
        if (++frames % 4096 == 0) page->ping();
    }
    producer.join();
    EXPECT_TRUE(seen.faults.empty()) << seen.faults.size() << " faults, the first: " << seen.faults.front();
    EXPECT_EQ(seen.next_line, kLines);
    EXPECT_EQ(seen.next_bulk, bulk_frames);
    // Nothing is left behind: a last small message comes at once, not with a later burst.
    ASSERT_TRUE(lines->send_json("\"" + std::to_string(kLines) + "\""));
    ASSERT_TRUE(take(seen));
    EXPECT_EQ(seen.next_line, kLines + 1);
    // The server counts a frame as queued until its write has completed, which may come after the
    // page has read it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (connection->stats().queued_frames != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(connection->stats().queued_frames, 0U);
    EXPECT_FALSE(connection->closed());
}

TEST_F(GatheredFrames, TheCloseFrameComesAfterEveryMessageSentBeforeIt) {
    constexpr std::uint32_t kLines = 20000;
    for (std::uint32_t i = 0; i < kLines; ++i) ASSERT_TRUE(lines->send_json("\"" + std::to_string(i) + "\""));
    connection->close(4001, "Closed by the test");
    // Messages not yet written when the page is closed are dropped; those written come first, in
    // order and whole, and the close frame ends the page.
    Seen seen;
    while (take(seen)) {
    }
    EXPECT_TRUE(seen.faults.empty()) << seen.faults.size() << " faults, the first: " << seen.faults.front();
    EXPECT_LE(seen.next_line, kLines);
    EXPECT_EQ(page->close_code(), 4001U);
    EXPECT_EQ(page->close_reason(), "Closed by the test");
}

}  // namespace
}  // namespace quorv::shell
