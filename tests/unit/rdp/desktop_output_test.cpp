// The desktop image's way out of a session without a server: which events a batch of graphics
// updates gives in each mode, the rectangles region mode sends, and the copy's checks and format.
#include "rdp/desktop_output.hpp"

#include <gtest/gtest.h>

#include "rdp/resize_queue.hpp"

namespace quorv::rdp {
namespace {

using namespace std::chrono_literals;

// A BGRX image whose pixel x, y is red x, green y, blue 7 (so every copy can be checked).
struct TestImage {
    std::uint16_t width;
    std::uint16_t height;
    std::vector<std::uint8_t> bytes;

    TestImage(std::uint16_t w, std::uint16_t h) : width(w), height(h), bytes(std::size_t{w} * h * 4) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* px = &bytes[(std::size_t{y} * w + x) * 4];
                px[0] = 7;
                px[1] = static_cast<std::uint8_t>(y);
                px[2] = static_cast<std::uint8_t>(x);
                px[3] = 0xFF;
            }
    }
    DesktopImageView view() const { return {width, height, bytes.data(), std::size_t{width} * 4}; }
    static std::uint32_t expected(std::uint32_t x, std::uint32_t y) {
        return ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | 7;
    }
};

struct Sent {
    std::vector<DriverOutputEvent> events;
    OutputSend answer = OutputSend::Sent;
    DesktopOutput::Sink sink() {
        return [this](DriverOutputEvent e) {
            events.push_back(std::move(e));
            return answer;
        };
    }
    std::vector<DesktopRect> regions() const {
        std::vector<DesktopRect> out;
        for (const auto& e : events)
            if (const auto* r = std::get_if<output::RegionUpdate>(&e))
                out.push_back({r->left, r->top, r->right, r->bottom});
        return out;
    }
};

void check_pixels(const output::RegionUpdate& r) {
    ASSERT_EQ(r.pixels.size(), std::size_t{r.right - r.left + 1U} * (r.bottom - r.top + 1U));
    std::size_t i = 0;
    for (std::uint32_t y = r.top; y <= r.bottom; ++y)
        for (std::uint32_t x = r.left; x <= r.right; ++x, ++i)
            ASSERT_EQ(r.pixels[i], TestImage::expected(x, y));
}

// A region-mode output whose first whole-desktop update has been sent.
DesktopOutput started(const TestImage& image, ResizeQueue& resize) {
    DesktopOutput out(true);
    Sent first;
    out.add_update({0, 0, 0, 0});
    EXPECT_FALSE(out.finish_batch(image.view(), resize, first.sink()));
    return out;
}

TEST(DesktopOutputRegions, BatchesGiveTheirRectanglesAsTheCasesSay) {
    const TestImage image(40, 30);
    struct Case {
        const char* name;
        bool after_first;                  // the whole desktop already went out
        std::vector<DesktopRect> dirty;    // the drawing code's rectangles of the batch
        std::vector<DesktopRect> updates;  // the batch's graphics updates
        std::vector<DesktopRect> want;
    };
    const std::vector<DesktopRect> five{
        {1, 1, 2, 2}, {10, 0, 39, 0}, {1, 1, 2, 2}, {0, 29, 0, 29}, {5, 5, 20, 25}};
    const Case cases[] = {
        {"first batch, two updates: the whole desktop once",
         false,
         {{3, 3, 4, 4}},
         {{3, 3, 4, 4}, {5, 5, 6, 6}},
         {{0, 0, 39, 29}}},
        {"later batch, three updates, five rectangles: all five in order",
         true,
         five,
         {{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 5, 5}},
         five},
        {"empty list: the update's own rectangle", true, {}, {{6, 7, 8, 9}}, {{6, 7, 8, 9}}},
        {"eight rectangles: each of them",
         true,
         {{0, 0, 0, 0},
          {1, 1, 1, 1},
          {2, 2, 2, 2},
          {3, 3, 3, 3},
          {4, 4, 4, 4},
          {5, 5, 5, 5},
          {6, 6, 6, 6},
          {7, 7, 7, 7}},
         {{0, 0, 7, 7}},
         {{0, 0, 0, 0},
          {1, 1, 1, 1},
          {2, 2, 2, 2},
          {3, 3, 3, 3},
          {4, 4, 4, 4},
          {5, 5, 5, 5},
          {6, 6, 6, 6},
          {7, 7, 7, 7}}},
        {"nine rectangles (a row of tiles): their bounding box",
         true,
         {{4, 3, 5, 4},
          {10, 2, 11, 3},
          {1, 9, 2, 9},
          {3, 3, 3, 3},
          {4, 4, 4, 4},
          {5, 5, 5, 5},
          {6, 6, 6, 6},
          {7, 7, 7, 7},
          {8, 20, 8, 20}},
         {{1, 2, 11, 20}},
         {{1, 2, 11, 20}}},
        {"no update: nothing, the rectangles are dropped", true, {{1, 1, 1, 1}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResizeQueue resize;
        DesktopOutput out = c.after_first ? started(image, resize) : DesktopOutput(true);
        for (const DesktopRect& r : c.dirty) out.add_dirty(r);
        for (const DesktopRect& r : c.updates) out.add_update(r);
        Sent sent;
        EXPECT_FALSE(out.finish_batch(image.view(), resize, sent.sink()));
        EXPECT_EQ(sent.regions(), c.want);
        ASSERT_EQ(sent.events.size(), c.want.size());
        for (const auto& e : sent.events) {
            const auto& r = std::get<output::RegionUpdate>(e);
            EXPECT_EQ(r.desktop_width, 40);
            EXPECT_EQ(r.desktop_height, 30);
            check_pixels(r);
        }
        // The next batch starts empty: an update without rectangles sends its own one.
        out.add_update({0, 0, 0, 0});
        Sent next;
        EXPECT_FALSE(out.finish_batch(image.view(), resize, next.sink()));
        EXPECT_EQ(next.regions(), (std::vector<DesktopRect>{{0, 0, 0, 0}}));
    }
}

TEST(DesktopOutputRegions, GrownImageSendsTheWholeDesktopAndEndsTheResizeRequest) {
    const TestImage small(1024, 768);
    const TestImage grown(1280, 800);
    ResizeQueue resize;
    DesktopOutput out = started(small, resize);
    const auto t0 = ResizeQueue::Clock::now();
    (void)resize.on_request({1280, 800, 100}, {1024, 768}, DisplayControlState::Ready, t0);
    ASSERT_FALSE(resize.idle());
    out.add_dirty({1, 1, 2, 2});
    out.add_update({1, 1, 2, 2});
    Sent sent;
    EXPECT_FALSE(out.finish_batch(grown.view(), resize, sent.sink()));
    ASSERT_EQ(sent.regions(), (std::vector<DesktopRect>{{0, 0, 1279, 799}}));
    const auto& r = std::get<output::RegionUpdate>(sent.events[0]);
    EXPECT_EQ(r.desktop_width, 1280);
    EXPECT_EQ(r.desktop_height, 800);
    EXPECT_TRUE(resize.idle());
}

TEST(DesktopOutputRegions, ReactivationSendsTheWholeDesktopAgain) {
    const TestImage image(40, 30);
    ResizeQueue resize;
    DesktopOutput out = started(image, resize);
    out.reactivated();
    out.add_dirty({1, 1, 2, 2});
    out.add_update({1, 1, 2, 2});
    Sent sent;
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sent.sink()));
    EXPECT_EQ(sent.regions(), (std::vector<DesktopRect>{{0, 0, 39, 29}}));
}

TEST(DesktopOutputRegions, RegionsWithoutRoomAreMadeGoodByOneWholeDesktop) {
    const TestImage image(40, 30);
    const DesktopRect whole{0, 0, 39, 29};
    ResizeQueue resize;
    DesktopOutput out = started(image, resize);
    // The second of three rectangles finds the queue full: the third is not tried, nothing ends.
    std::vector<DesktopRect> tried;
    std::size_t room = 1;
    const DesktopOutput::Sink sink = [&](DriverOutputEvent e) {
        const auto& r = std::get<output::RegionUpdate>(e);
        tried.push_back({r.left, r.top, r.right, r.bottom});
        if (room == 0) return OutputSend::Full;
        --room;
        return OutputSend::Sent;
    };
    out.add_dirty({1, 1, 2, 2});
    out.add_dirty({5, 5, 6, 6});
    out.add_dirty({9, 9, 9, 9});
    out.add_update({1, 1, 9, 9});
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sink));
    EXPECT_EQ(tried, (std::vector<DesktopRect>{{1, 1, 2, 2}, {5, 5, 6, 6}}));
    EXPECT_TRUE(out.behind());
    // Still no room: a batch without updates tries the whole desktop and stays behind.
    tried.clear();
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sink));
    EXPECT_EQ(tried, (std::vector<DesktopRect>{whole}));
    EXPECT_TRUE(out.behind());
    // Room again: one whole desktop in place of the batch's own rectangles, then regions again.
    tried.clear();
    room = 8;
    out.add_dirty({3, 3, 3, 3});
    out.add_update({3, 3, 3, 3});
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sink));
    EXPECT_EQ(tried, (std::vector<DesktopRect>{whole}));
    EXPECT_FALSE(out.behind());
    tried.clear();
    out.add_dirty({4, 4, 4, 4});
    out.add_update({4, 4, 4, 4});
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sink));
    EXPECT_EQ(tried, (std::vector<DesktopRect>{{4, 4, 4, 4}}));
    tried.clear();
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sink));
    EXPECT_TRUE(tried.empty()) << "nothing to make good, nothing sent";
}

TEST(DesktopOutputRegions, ABatchOfManyTilesFitsTheOutputQueue) {
    // A server that paints in 64 x 64 tiles reports a few dozen rectangles for one changed area:
    // they go as one region, and the queue of 16 does not overflow into a whole desktop.
    auto [tx, rx] = new_output_channel(16);
    const DesktopOutput::Sink sink = [&tx](DriverOutputEvent e) { return tx.offer(std::move(e)); };
    const TestImage image(40, 30);
    ResizeQueue resize;
    DesktopOutput out(true);
    out.add_update({0, 0, 0, 0});
    ASSERT_FALSE(out.finish_batch(image.view(), resize, sink));
    ASSERT_TRUE(rx.try_receive());
    for (std::uint16_t i = 0; i < 40; ++i) out.add_dirty({i, 3, i, 4});
    out.add_update({0, 3, 39, 4});
    ASSERT_FALSE(out.finish_batch(image.view(), resize, sink));
    EXPECT_FALSE(out.behind());
    std::vector<DesktopRect> got;
    while (auto e = rx.try_receive()) {
        const auto& r = std::get<output::RegionUpdate>(*e);
        got.push_back({r.left, r.top, r.right, r.bottom});
    }
    EXPECT_EQ(got, (std::vector<DesktopRect>{{0, 3, 39, 4}}));
}

TEST(DesktopOutputRegions, AFullQueueNeverHoldsTheSessionAndLeavesNoStalePicture) {
    // The session's own sink over a real output channel: a reader that takes nothing for a while
    // sees, once it reads again, a picture equal to the session's image.
    auto [tx, rx] = new_output_channel(4);
    bool woken = false;
    tx.set_room_wake([&woken] { woken = true; });
    const DesktopOutput::Sink sink = [&tx](DriverOutputEvent e) { return tx.offer(std::move(e)); };
    TestImage image(40, 30);
    ResizeQueue resize;
    DesktopOutput out(true);
    frames::FrameState shown;
    auto read_all = [&] {
        while (auto e = rx.try_receive()) {
            const auto& r = std::get<output::RegionUpdate>(*e);
            ASSERT_TRUE(shown.put_update_pixels(r.pixels, r.desktop_width, r.desktop_height,
                                                {r.left, r.top, r.right, r.bottom}));
        }
    };
    out.add_update({0, 0, 0, 0});
    ASSERT_FALSE(out.finish_batch(image.view(), resize, sink));
    // Twenty batches, each changing one pixel, while nobody reads: every batch returns at once.
    for (std::uint16_t i = 0; i < 20; ++i) {
        image.bytes[(std::size_t{i} * 40 + i) * 4] = static_cast<std::uint8_t>(100 + i);
        out.add_dirty({i, i, i, i});
        out.add_update({i, i, i, i});
        ASSERT_FALSE(out.finish_batch(image.view(), resize, sink));
    }
    EXPECT_TRUE(out.behind());
    read_all();
    EXPECT_TRUE(woken) << "the session is told that there is room";
    ASSERT_FALSE(out.finish_batch(image.view(), resize, sink));  // the woken turn, no updates
    EXPECT_FALSE(out.behind());
    read_all();
    ASSERT_EQ(shown.width(), 40);
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const std::uint8_t* want = &image.bytes[(std::size_t{y} * 40 + x) * 4];
            const std::uint8_t* got = &shown.pixels()[(std::size_t{y} * 40 + x) * 4];
            ASSERT_EQ(got[0], want[2]) << x << "," << y;
            ASSERT_EQ(got[1], want[1]) << x << "," << y;
            ASSERT_EQ(got[2], want[0]) << x << "," << y;
        }
}

TEST(DesktopOutputRegions, BadRectanglesEndTheSessionWithTheCopysError) {
    const TestImage image(40, 30);
    struct Case {
        DesktopRect rect;
        const char* message;
    };
    for (const Case& c : {Case{{0, 0, 40, 0}, "the update 0,0 to 40,0 lies outside the 40x30 desktop"},
                          Case{{0, 0, 0, 30}, "the update 0,0 to 0,30 lies outside the 40x30 desktop"},
                          Case{{5, 0, 4, 0}, "the update 5,0 to 4,0 has no area"},
                          Case{{0, 5, 0, 4}, "the update 0,5 to 0,4 has no area"}}) {
        ResizeQueue resize;
        DesktopOutput out = started(image, resize);
        out.add_dirty({1, 1, 1, 1});
        out.add_dirty(c.rect);
        out.add_dirty({2, 2, 2, 2});
        out.add_update({0, 0, 0, 0});
        Sent sent;
        auto end = out.finish_batch(image.view(), resize, sent.sink());
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->stopped);
        EXPECT_EQ(end->error.text(), std::string("[desktop update] ") + c.message);
        // What came before the bad rectangle went out; nothing after it.
        EXPECT_EQ(sent.regions(), (std::vector<DesktopRect>{{1, 1, 1, 1}}));
    }
}

TEST(DesktopOutputRegions, StopAndClosedReceiverEndTheBatch) {
    const TestImage image(4, 4);
    for (OutputSend answer : {OutputSend::Cancelled, OutputSend::Closed}) {
        ResizeQueue resize;
        DesktopOutput out = started(image, resize);
        out.add_dirty({0, 0, 0, 0});
        out.add_dirty({1, 1, 1, 1});
        out.add_update({0, 0, 1, 1});
        Sent sent;
        sent.answer = answer;
        auto end = out.finish_batch(image.view(), resize, sent.sink());
        ASSERT_TRUE(end);
        EXPECT_EQ(end->stopped, answer == OutputSend::Cancelled);
        if (answer == OutputSend::Closed) {
            EXPECT_EQ(end->error.context, "output_event_sender");
        }
        EXPECT_EQ(sent.events.size(), 1U);
    }
}

TEST(DesktopOutputFullImage, ABatchOfUpdatesGivesTheWholeImage) {
    const TestImage image(5, 3);
    ResizeQueue resize;
    DesktopOutput out(false);
    for (int i = 0; i < 3; ++i) {
        out.add_dirty({1, 1, 1, 1});
        out.add_update({1, 1, 1, 1});
    }
    Sent sent;
    EXPECT_FALSE(out.finish_batch(image.view(), resize, sent.sink()));
    ASSERT_FALSE(sent.events.empty());
    for (const auto& e : sent.events) {
        const auto& full = std::get<output::FullImage>(e);
        EXPECT_EQ(full.width, 5);
        EXPECT_EQ(full.height, 3);
        ASSERT_EQ(full.pixels.size(), 15U);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                EXPECT_EQ(full.pixels[y * 5 + x], TestImage::expected(x, y));
    }
    // No update: nothing.
    Sent none;
    EXPECT_FALSE(out.finish_batch(image.view(), resize, none.sink()));
    EXPECT_TRUE(none.events.empty());
}

TEST(DesktopOutputImage, ZeroSizesEndTheSession) {
    const std::uint8_t px[4] = {};
    for (bool region : {true, false}) {
        for (auto [w, h, message] : {std::tuple{0, 1, "width is zero"}, std::tuple{1, 0, "height is zero"}}) {
            ResizeQueue resize;
            DesktopOutput out(region);
            out.add_update({0, 0, 0, 0});
            Sent sent;
            auto end = out.finish_batch({static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), px, 4},
                                        resize, sent.sink());
            ASSERT_TRUE(end);
            EXPECT_EQ(end->error.description, message);
            EXPECT_TRUE(sent.events.empty());
        }
    }
}

TEST(DesktopOutputImage, PixelsDropTheirAlpha) {
    // Red 0x12, green 0x34, blue 0x56, alpha 0xFF, held as B, G, R, X.
    const std::uint8_t px[8] = {0x56, 0x34, 0x12, 0xFF, 0x00, 0x00, 0x00, 0x00};
    const DesktopImageView view{2, 1, px, 8};
    auto copy = copy_desktop_update(view, {0, 0, 0, 0});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pixels, (std::vector<std::uint32_t>{0x00123456}));
    EXPECT_EQ(copy_full_image(view).pixels, (std::vector<std::uint32_t>{0x00123456, 0}));
}

TEST(DesktopOutputImage, AWholeImageWrittenIntoASpentBufferHoldsOnlyTheNewPixels) {
    // A 7 x 2 desktop with a stride wider than its rows: groups of four pixels and the rest of a row.
    constexpr std::uint16_t kWidth = 7, kHeight = 2;
    constexpr std::size_t kStride = 40;
    std::vector<std::uint8_t> image(kStride * kHeight, 0xEE);
    std::vector<std::uint32_t> want;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t r = 0x10 + y, g = static_cast<std::uint8_t>(0x20 + x),
                               b = static_cast<std::uint8_t>(0xC0 + x);
            std::uint8_t* px = image.data() + y * kStride + x * 4;
            px[0] = b;
            px[1] = g;
            px[2] = r;
            px[3] = static_cast<std::uint8_t>(0x7F + x);  // never part of the pixel
            want.push_back((std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
        }
    const DesktopImageView view{kWidth, kHeight, image.data(), kStride};
    struct Case {
        const char* name;
        std::vector<std::uint32_t> spent;
    };
    for (const Case& c :
         {Case{"no buffer", {}},
          Case{"a buffer of the same size", std::vector<std::uint32_t>(14, 0xDEADBEEF)},
          Case{"a smaller one", std::vector<std::uint32_t>(5, 0xDEADBEEF)},
          Case{"a larger one", std::vector<std::uint32_t>(20, 0xDEADBEEF)},
          Case{"one from a far larger desktop", std::vector<std::uint32_t>(1000, 0xDEADBEEF)}}) {
        const output::FullImage full = copy_full_image(view, c.spent);
        EXPECT_EQ(full.width, kWidth) << c.name;
        EXPECT_EQ(full.height, kHeight) << c.name;
        EXPECT_EQ(full.pixels, want) << c.name;
    }
}

TEST(DesktopOutputImage, EachWholeImageIsWrittenIntoTheBufferTheReaderHandedBack) {
    auto [tx, rx] = new_output_channel(16);
    DesktopOutput out(false);
    ResizeQueue resize;
    const std::uint8_t first[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    const std::uint8_t second[8] = {7, 8, 9, 0, 10, 11, 12, 0};
    const DesktopOutput::Sink sink = [&tx](DriverOutputEvent event) {
        return tx.try_send(std::move(event)) ? OutputSend::Sent : OutputSend::Closed;
    };
    const DesktopOutput::Storage storage = [&tx] { return tx.take_spare_pixels(); };

    out.add_update({0, 0, 1, 0});
    ASSERT_FALSE(out.finish_batch({2, 1, first, 8}, resize, sink, storage));
    auto taken = rx.try_receive();
    ASSERT_TRUE(taken);
    auto& image = std::get<output::FullImage>(*taken);
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0x030201, 0x060504}));
    const std::uint32_t* buffer = image.pixels.data();
    rx.give_back_pixels(std::move(image.pixels));

    out.add_update({0, 0, 1, 0});
    ASSERT_FALSE(out.finish_batch({2, 1, second, 8}, resize, sink, storage));
    auto next = rx.try_receive();
    ASSERT_TRUE(next);
    const auto& again = std::get<output::FullImage>(*next);
    EXPECT_EQ(again.pixels, (std::vector<std::uint32_t>{0x090807, 0x0C0B0A}));
    EXPECT_EQ(again.pixels.data(), buffer) << "the spent buffer was written again";
    EXPECT_TRUE(tx.take_spare_pixels().empty()) << "a buffer is handed out once";
}

TEST(DesktopOutputImage, DrawnAreasAreClippedToTheDesktop) {
    struct Case {
        std::int32_t x, y, w, h;
        std::optional<DesktopRect> want;
    };
    for (const Case& c :
         {Case{0, 0, 10, 5, DesktopRect{0, 0, 9, 4}}, Case{-3, -2, 5, 4, DesktopRect{0, 0, 1, 1}},
          Case{95, 45, 10, 10, DesktopRect{95, 45, 99, 49}}, Case{100, 0, 1, 1, std::nullopt},
          Case{0, 0, 0, 5, std::nullopt}, Case{-5, 0, 5, 5, std::nullopt}, Case{0, 0, -1, 5, std::nullopt}}) {
        EXPECT_EQ(clip_to_desktop(c.x, c.y, c.w, c.h, 100, 50), c.want)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace quorv::rdp
