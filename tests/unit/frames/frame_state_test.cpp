/*
 * Checks how a desktop's pixels are sized, written, copied and turned into messages. A change
 * writes into the RGBA buffer and either adds an inclusive rectangle to the dirty list or is
 * covered by a pending full refresh; encode_frame_message drains both, and read_frame_message
 * turns the bytes back into records for checking. The helpers sized and numbered encode once
 * before returning, so dirty() and pending() afterwards speak only of the test's own change. The
 * clock moves by hand, which lets change instants be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frames/encoder.hpp"
#include "frames/frame_state.hpp"
#include "runtime/clock.hpp"
#include "support/log_capture.hpp"

namespace quorv::frames {
namespace {

using namespace std::chrono_literals;

// The 4 bytes of pixel (x, y).
std::vector<std::uint8_t> pixel_at(const FrameState& state, std::size_t x, std::size_t y) {
    // Pixels lie row after row, four bytes each, with no padding between rows: in a 4-wide desktop
    // pixel (2, 1) is number 6 and starts at byte 24. x and y must lie inside the desktop, because
    // subspan does not check its range.
    auto p = state.pixels().subspan((y * state.width() + x) * 4, 4);
    return {p.begin(), p.end()};
}

std::vector<std::uint8_t> rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
}

// A state of `w` x `h` whose full refresh has already been sent.
FrameState sized(runtime::ManualClock& clock, std::uint16_t w, std::uint16_t h) {
    // The state reads this clock again on later changes, so the caller's clock has to outlive the
    // returned state.
    FrameState state(clock);
    // EXPECT rather than ASSERT: a fatal assertion returns void and does not compile in a function
    // that returns a value.
    EXPECT_TRUE(state.resize_frame_buffer(w, h));
    (void)state.encode_frame_message();
    return state;
}

TEST(FrameState, StartsEmptyAndAnEmptyMessageCarriesNothing) {
    runtime::ManualClock clock;
    FrameState state(clock);
    EXPECT_EQ(state.width(), 0);
    EXPECT_TRUE(state.pixels().empty());
    EXPECT_FALSE(state.pending());
    EXPECT_FALSE(state.last_change());
    EXPECT_TRUE(state.encode_frame_message().empty());
}

TEST(FrameState, ResizeMakesAnOpaqueBlackDesktopAndTheNextMessageIsTheWholeOfIt) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 4, 3);
    state.chunk_frame_rows(0, 0, 1, 1, std::vector<std::uint8_t>{9, 9, 9, 0});
    ASSERT_EQ(state.dirty().size(), 1u);
    // Separates the resize from the paint before it; otherwise last_change() would match the clock
    // even if the resize left it alone.
    clock.advance(5ms);
    ASSERT_TRUE(state.resize_frame_buffer(3, 2));
    EXPECT_EQ(state.pixels().size(), 3u * 2 * 4);
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 3; ++x) EXPECT_EQ(pixel_at(state, x, y), rgba(0, 0, 0));
    // A rectangle recorded for the old size could reach outside the new buffer, and the full
    // refresh covers every pixel anyway.
    EXPECT_TRUE(state.dirty().empty());
    EXPECT_TRUE(state.full_refresh());
    EXPECT_EQ(state.last_change(), clock.steady_now());

    auto read = read_frame_message(state.encode_frame_message());
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.records.size(), 1u);
    const auto& rec = read.records[0];
    EXPECT_EQ(rec.tag, FrameTag::whole_desktop);
    EXPECT_EQ(std::vector<std::uint16_t>(
                  {rec.x, rec.y, rec.width, rec.height, rec.desktop_width, rec.desktop_height}),
              std::vector<std::uint16_t>({0, 0, 3, 2, 3, 2}));
    EXPECT_EQ(rec.pixels, std::vector<std::uint8_t>(state.pixels().begin(), state.pixels().end()));
    EXPECT_FALSE(state.pending());
}

TEST(FrameState, ResizingToTheSameSizeChangesNothing) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 4, 3);
    state.chunk_frame_rows(1, 1, 1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    const auto before = state.last_change();
    clock.advance(1s);
    ASSERT_TRUE(state.resize_frame_buffer(4, 3));
    EXPECT_EQ(state.last_change(), before);
    EXPECT_FALSE(state.full_refresh());
    EXPECT_EQ(pixel_at(state, 1, 1), rgba(1, 2, 3));
}

TEST(FrameState, ADesktopTooLargeToHoldIsRefusedWithoutAborting) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 8, 8);
    // At four bytes a pixel this comes to 17,179,344,900 bytes. The pixel count still fits in 32
    // bits but the byte count does not, so 32-bit arithmetic would wrap to a smaller size.
    auto refused = state.resize_frame_buffer(65535, 65535);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(kFramesDomain, FrameError::desktop_too_large));
    EXPECT_EQ(refused.message(), "A remote desktop of 65535x65535 pixels is larger than Quorv can show.");
    // The refusal does not fall back to the earlier 8x8 desktop: the state is left at 0 x 0, where
    // a later write is outside.
    EXPECT_EQ(state.width(), 0);
    EXPECT_TRUE(state.pixels().empty());
    // Nothing refers to the old buffer any more.
    state.chunk_frame_rows(0, 0, 1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    EXPECT_TRUE(state.dirty().empty());
    EXPECT_TRUE(state.encode_frame_message().empty());
}

TEST(FrameState, AnUpdateForANewSizeLandsInABlackDesktopSentWhole) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 2, 2);
    const std::uint32_t px[] = {0xFF102030, 0x00405060};
    // The update names a 3x2 desktop while the state is 2x2, so the state is resized before the
    // pixels are written. The rectangle's edges are inclusive: columns 1 to 2 of row 1, two pixels
    // for the two words.
    ASSERT_TRUE(state.put_update_pixels(px, 3, 2, DirtyRect{1, 1, 2, 1}));
    EXPECT_EQ(state.width(), 3);
    EXPECT_EQ(pixel_at(state, 0, 0), rgba(0, 0, 0));
    EXPECT_EQ(pixel_at(state, 1, 1), rgba(0x10, 0x20, 0x30)) << "the top byte is ignored";
    EXPECT_EQ(pixel_at(state, 2, 1), rgba(0x40, 0x50, 0x60));
    auto read = read_frame_message(state.encode_frame_message());
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].tag, FrameTag::whole_desktop);
    EXPECT_EQ(read.records[0].width, 3);
}

TEST(FrameState, EveryPixelOfAWideRowIsWrittenRedGreenBlueOpaque) {
    // Rows of 7 and 9 pixels: whole groups of four and the pixels after them, inside a wider desktop.
    runtime::ManualClock clock;
    // Columns 2 to 8 make seven pixels, one group of four and three left over; columns 1 to 9 make
    // nine, two groups and one left over.
    FrameState state = sized(clock, 12, 3);
    std::vector<std::uint32_t> px;
    // Each channel changes from pixel to pixel, so a swapped channel or a shifted pixel shows.
    // Pixel 3 is 0x330383ED: top byte 0x33, red 0x03, green 0x83, blue 0xED.
    for (std::uint32_t i = 0; i < 7 + 9; ++i)
        px.push_back((i * 0x11U << 24) | (i << 16) | (0x80 + i) << 8 | (0xF0 - i));
    ASSERT_TRUE(state.put_update_pixels(std::span(px).first(7), 12, 3, DirtyRect{2, 0, 8, 0}));
    ASSERT_TRUE(state.put_update_pixels(std::span(px).subspan(7), 12, 3, DirtyRect{1, 2, 9, 2}));
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(pixel_at(state, 2 + i, 0), rgba(i, 0x80 + i, 0xF0 - i)) << "pixel " << i;
    for (std::uint32_t i = 7; i < 16; ++i)
        EXPECT_EQ(pixel_at(state, 1 + i - 7, 2), rgba(i, 0x80 + i, 0xF0 - i)) << "pixel " << i;
    EXPECT_EQ(pixel_at(state, 9, 0), rgba(0, 0, 0)) << "the row's neighbours keep their pixels";
    EXPECT_EQ(pixel_at(state, 0, 2), rgba(0, 0, 0));
    EXPECT_EQ(pixel_at(state, 10, 2), rgba(0, 0, 0));
}

TEST(FrameState, UpdatesMustLieInsideTheDesktop) {
    struct Case {
        const char* name;
        // Edges are inclusive, so the largest valid right edge of a 10-wide desktop is 9 and the
        // largest bottom of a 5-high one is 4.
        DirtyRect rect;
        bool accepted;
    };
    const Case cases[] = {
        {"last column", {9, 0, 9, 0}, true},       {"one column further", {10, 0, 10, 0}, false},
        {"last row", {0, 4, 0, 4}, true},          {"one row further", {0, 5, 0, 5}, false},
        {"left after right", {3, 0, 2, 0}, false}, {"top after bottom", {0, 3, 0, 2}, false},
    };
    for (const auto& c : cases) {
        runtime::ManualClock clock;
        FrameState state = sized(clock, 10, 5);
        const std::uint32_t px[] = {0x00FFFFFF};
        // A rectangle that does not fit is dropped without an error: the call succeeds for every
        // case, and the dirty list tells whether it was taken.
        ASSERT_TRUE(state.put_update_pixels(px, 10, 5, c.rect)) << c.name;
        EXPECT_EQ(state.dirty().size(), c.accepted ? 1u : 0u) << c.name;
        EXPECT_EQ(state.pending(), c.accepted) << c.name;
    }
}

TEST(FrameState, ARefusedUpdateIsLoggedWithItsRectangle) {
    auto& log = test::LogCapture::get("debug");
    log.clear();
    runtime::ManualClock clock;
    FrameState state = sized(clock, 10, 5);
    ASSERT_TRUE(state.put_update_pixels({}, 10, 5, DirtyRect{10, 0, 10, 0}));
    EXPECT_EQ(
        log.count(
            "RDP: update region DirtyRect { left: 10, top: 0, right: 10, bottom: 0 } outside a 10x5 desktop"),
        1u);
}

TEST(FrameState, AShortUpdateFillsWhatItHasAndLeavesTheRest) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 3, 3);
    // The rectangle holds nine pixels but only four arrive: three fill row 0 and the fourth starts
    // row 1.
    const std::uint32_t px[] = {0x000001, 0x000002, 0x000003, 0x000004};
    ASSERT_TRUE(state.put_update_pixels(px, 3, 3, DirtyRect{0, 0, 2, 2}));
    EXPECT_EQ(pixel_at(state, 2, 0), rgba(0, 0, 3));
    EXPECT_EQ(pixel_at(state, 0, 1), rgba(0, 0, 4));
    EXPECT_EQ(pixel_at(state, 1, 1), rgba(0, 0, 0));
    // The dirty rectangle is the one announced, not just the part that was filled.
    EXPECT_EQ(state.dirty(), std::vector<DirtyRect>({{0, 0, 2, 2}}));
}

TEST(FrameState, RawRowsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::uint16_t x, y, w, h;
        std::size_t bytes;
        bool accepted;
        const char* log;
    };
    // In the wrapping case 65535 + 2 is 65537, which is 1 in 16 bits and would look like an edge
    // inside the 4-wide desktop. Four bytes a pixel make 2x2 need 16, so 15 is refused.
    const Case cases[] = {
        {"fits", 2, 1, 2, 2, 16, true, nullptr},
        {"more bytes than needed", 0, 0, 1, 1, 64, true, nullptr},
        {"empty width", 0, 0, 0, 1, 16, false, nullptr},
        {"empty height", 0, 0, 1, 0, 16, false, nullptr},
        {"past the right edge", 3, 0, 2, 1, 8, false, "remote update 3,0 2x1 outside a 4x3 desktop"},
        {"past the bottom", 0, 2, 1, 2, 8, false, "remote update 0,2 1x2 outside a 4x3 desktop"},
        {"wrapping u16", 65535, 0, 2, 1, 8, false, "remote update 65535,0 2x1 outside a 4x3 desktop"},
        {"short of pixels", 0, 0, 2, 2, 15, false, "remote update 0,0 2x2 is short of pixels"},
    };
    auto& log = test::LogCapture::get("debug");
    for (const auto& c : cases) {
        log.clear();
        runtime::ManualClock clock;
        FrameState state = sized(clock, 4, 3);
        const std::vector<std::uint8_t> before(state.pixels().begin(), state.pixels().end());
        state.chunk_frame_rows(c.x, c.y, c.w, c.h, std::vector<std::uint8_t>(c.bytes, 7));
        EXPECT_EQ(state.dirty().size(), c.accepted ? 1u : 0u) << c.name;
        EXPECT_EQ(state.pending(), c.accepted) << c.name;
        if (!c.accepted) {
            // The whole buffer is compared, so a partial write before the refusal would be caught.
            EXPECT_EQ(std::vector<std::uint8_t>(state.pixels().begin(), state.pixels().end()), before)
                << c.name;
            if (c.log) {
                EXPECT_EQ(log.count(c.log), 1u) << c.name;
            }
        } else {
            EXPECT_EQ(pixel_at(state, c.x, c.y), std::vector<std::uint8_t>({7, 7, 7, 255})) << c.name;
        }
    }
}

TEST(FrameState, BeforeTheFirstSizeEveryRectangleIsOutside) {
    runtime::ManualClock clock;
    FrameState state(clock);
    state.chunk_frame_rows(0, 0, 1, 1, std::vector<std::uint8_t>(4));
    state.copy_frame_rows(0, 0, 0, 0, 1, 1);
    EXPECT_FALSE(state.pending());
    // A refresh can be asked for without a desktop. Encoding still has to clear the request, or
    // the state would stay pending with nothing to send.
    state.request_full_refresh();
    EXPECT_TRUE(state.pending());
    EXPECT_TRUE(state.encode_frame_message().empty()) << "no whole-desktop record for a 0 x 0 desktop";
    EXPECT_FALSE(state.pending());
}

// A 4-wide desktop whose pixel (x, y) holds red = 10 * y + x.
FrameState numbered(runtime::ManualClock& clock, std::uint16_t h) {
    FrameState state = sized(clock, 4, h);
    std::vector<std::uint8_t> rows;
    // The red value must stay within a byte, which limits h to 26 rows: row 25 ends at 253. Pixel
    // (2, 3) holds 32.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4; ++x) rows.insert(rows.end(), {static_cast<std::uint8_t>(10 * y + x), 0, 0, 0});
    state.chunk_frame_rows(0, 0, 4, h, rows);
    (void)state.encode_frame_message();
    return state;
}

// Rows of three-byte pixels are widened on their way in: each pixel opaque, nothing written beside
// the area, and the same checks as four-byte rows with the stride of three bytes.
TEST(FrameState, ThreeBytePixelRowsLandOpaqueInTheirAreaOnly) {
    runtime::ManualClock clock;
    FrameState state = numbered(clock, 3);
    const std::vector<std::uint8_t> before(state.pixels().begin(), state.pixels().end());
    // Two rows of two pixels at three bytes each: bytes 4, 5 and 6 are the second pixel of the
    // first row and land at (2, 1).
    state.chunk_frame_rows_rgb(1, 1, 2, 2, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(pixel_at(state, 1, 1), rgba(1, 2, 3));
    EXPECT_EQ(pixel_at(state, 2, 1), rgba(4, 5, 6));
    EXPECT_EQ(pixel_at(state, 1, 2), rgba(7, 8, 9));
    EXPECT_EQ(pixel_at(state, 2, 2), rgba(10, 11, 12));
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 4; ++x) {
            if (x >= 1 && x <= 2 && y >= 1) continue;
            const auto at = before.begin() + static_cast<std::ptrdiff_t>((y * 4 + x) * 4);
            EXPECT_EQ(pixel_at(state, x, y), std::vector<std::uint8_t>(at, at + 4)) << x << "," << y;
        }
    }
    ASSERT_EQ(state.dirty().size(), 1u);

    auto& log = test::LogCapture::get("debug");
    log.clear();
    state.chunk_frame_rows_rgb(0, 0, 2, 2, std::vector<std::uint8_t>(11, 7));
    EXPECT_EQ(log.count("remote update 0,0 2x2 is short of pixels"), 1u);
    state.chunk_frame_rows_rgb(3, 0, 2, 1, std::vector<std::uint8_t>(6, 7));
    EXPECT_EQ(log.count("remote update 3,0 2x1 outside a 4x3 desktop"), 1u);
    EXPECT_EQ(state.dirty().size(), 1u);
    EXPECT_EQ(pixel_at(state, 0, 0), std::vector<std::uint8_t>(before.begin(), before.begin() + 4));
}

TEST(FrameState, OverlappingCopiesKeepThePicture) {
    struct Case {
        const char* name;
        std::uint16_t dx, dy, sx, sy, w, h;
    };
    // Source and destination share pixels, so the order of copying matters. Moving rows 0 to 2
    // down by one, starting from the top, would overwrite row 1 before it is read, and pixel (2,
    // 3) would end as 2 instead of 22. Sideways moves have the same problem within a row.
    const Case cases[] = {
        {"one row down onto itself", 0, 1, 0, 0, 4, 3},     {"one row up onto itself", 0, 0, 0, 1, 4, 3},
        {"one column right within rows", 1, 0, 0, 0, 3, 4}, {"one column left within rows", 0, 0, 1, 0, 3, 4},
        {"diagonal down right", 1, 1, 0, 0, 3, 3},
    };
    for (const auto& c : cases) {
        runtime::ManualClock clock;
        FrameState state = numbered(clock, 4);
        state.copy_frame_rows(c.dx, c.dy, c.sx, c.sy, c.w, c.h);
        for (std::uint16_t r = 0; r < c.h; ++r)
            for (std::uint16_t i = 0; i < c.w; ++i)
                EXPECT_EQ(pixel_at(state, c.dx + i, c.dy + r)[0], 10 * (c.sy + r) + (c.sx + i))
                    << c.name << " at " << c.dx + i << "," << c.dy + r;
        // Only the destination changed, so only it is listed; a 4x3 area at 0,1 becomes the
        // inclusive rectangle 0,1 to 3,3.
        EXPECT_EQ(state.dirty(),
                  std::vector<DirtyRect>({{c.dx, c.dy, static_cast<std::uint16_t>(c.dx + c.w - 1),
                                           static_cast<std::uint16_t>(c.dy + c.h - 1)}}))
            << c.name;
    }
}

TEST(FrameState, ACopyNeedsBothAreasInside) {
    runtime::ManualClock clock;
    FrameState state = numbered(clock, 4);
    const std::vector<std::uint8_t> before(state.pixels().begin(), state.pixels().end());
    state.copy_frame_rows(0, 0, 2, 2, 3, 3);  // source past the edge
    state.copy_frame_rows(2, 2, 0, 0, 3, 3);  // destination past the edge
    EXPECT_EQ(std::vector<std::uint8_t>(state.pixels().begin(), state.pixels().end()), before);
    EXPECT_FALSE(state.pending());
}

TEST(FrameState, ChangesDuringAFullRefreshAreNotListed) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 4, 4);
    // The next message will carry every pixel, so rectangles recorded now would only repeat part
    // of it.
    state.request_full_refresh();
    state.chunk_frame_rows(0, 0, 1, 1, std::vector<std::uint8_t>(4));
    state.copy_frame_rows(1, 1, 0, 0, 1, 1);
    EXPECT_TRUE(state.dirty().empty());
}

TEST(FrameState, EveryChangeTouchesTheInstantsAndAMessageClearsTheFirst) {
    runtime::ManualClock clock;
    FrameState state = sized(clock, 4, 4);
    EXPECT_FALSE(state.first_unsent_change());
    const auto t0 = clock.steady_now();
    state.set_pointer_position(1, 1);
    clock.advance(3ms);
    state.set_pointer_shape(PointerHidden{});
    // The first unsent instant stays at the older change while the last one follows the newer;
    // pacing needs both, for its gathering limit and its quiet time.
    EXPECT_EQ(state.first_unsent_change(), t0);
    EXPECT_EQ(state.last_change(), t0 + 3ms);
    (void)state.encode_frame_message();
    EXPECT_FALSE(state.first_unsent_change());
    EXPECT_EQ(state.last_change(), t0 + 3ms);
}

}  // namespace
}  // namespace quorv::frames
