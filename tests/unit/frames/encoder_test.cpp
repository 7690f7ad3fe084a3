/*
 * Puts row writes, resizes and pointer changes into a FrameState and checks the messages that
 * encode_frame_message makes of them. A call takes what one message may carry and leaves the rest
 * pending, so the tests with large desktops call it again and follow which rows have gone. Small
 * messages are compared byte by byte, larger ones are first taken apart by read_frame_message,
 * whose own stopping rules the last test covers. The choice between separate rectangles and one
 * box is tested directly through choose_regions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frames/encoder.hpp"
#include "frames/frame_state.hpp"
#include "runtime/clock.hpp"

namespace quorv::frames {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives a desktop whose first message has already been taken, so that on a small one just the
// later changes are left to send. A large desktop needs more than one message; the 1080p test
// takes the others itself.
FrameState blank(runtime::ManualClock& clock, std::uint16_t w, std::uint16_t h) {
    FrameState state(clock);
    EXPECT_TRUE(state.resize_frame_buffer(w, h));
    (void)state.encode_frame_message();
    return state;
}

// The hotspot is fixed at 1, 2, which is why 1, 0, 2, 0 recurs in the expected image records. The
// pixels need not match the size, so tests can pass short or long images.
std::shared_ptr<const PointerImage> pointer(std::uint16_t w, std::uint16_t h, Bytes pixels) {
    return std::make_shared<const PointerImage>(PointerImage{w, h, 1, 2, std::move(pixels)});
}

// The right and bottom edges are inside the rectangle, hence the + 1: {99, 99, 99, 99} is one
// pixel.
void touch_rect(FrameState& state, DirtyRect r) {
    const std::uint16_t w = r.right - r.left + 1;
    const std::uint16_t h = r.bottom - r.top + 1;
    // Starting the product from size_t keeps it out of int, which two 16-bit sizes and the factor
    // 4 can overflow.
    state.chunk_frame_rows(r.left, r.top, w, h, Bytes(std::size_t{w} * h * 4, 0x55));
}

TEST(FrameEncoder, RecordsHaveTheirExactBytesAndOrder) {
    runtime::ManualClock clock;
    FrameState state = blank(clock, 0x0102, 3);
    // The three changes are made in the reverse of the order their records must have, so the order
    // comes from the encoder and not from the calls.
    state.chunk_frame_rows(0x0101, 1, 1, 2, Bytes{1, 2, 3, 0, 4, 5, 6, 0});
    state.set_pointer_position(0x0304, 0x0506);
    state.set_pointer_shape(pointer(1, 1, Bytes{9, 8, 7, 6}));
    // Two-byte fields go low byte first: x 0x0304 is sent as 4, 3. The fourth byte of a desktop
    // pixel goes in as 0 and comes out as 255, while the pointer image keeps its own, 6.
    const Bytes expected = {
        4, 1, 0, 1,   0, 1, 0, 2,   0, 9, 8, 7, 6,  // pointer image, hotspot 1, 2
        3, 4, 3, 6,   5,                            // pointer position
        1, 1, 1, 1,   0, 1, 0, 2,   0, 2, 1, 3, 0,  // region 0x101,1 1x2 of 0x102 x 3
        1, 2, 3, 255, 4, 5, 6, 255,
    };
    EXPECT_EQ(state.encode_frame_message(), expected);
    EXPECT_FALSE(state.pending());
    EXPECT_TRUE(state.encode_frame_message().empty());
}

TEST(FrameEncoder, PointerShapesAndTheirPixels) {
    struct Case {
        const char* name;
        PointerShape shape;
        Bytes expected;
    };
    // The short image needs 1 x 2 x 4 = 8 bytes and has 3, so five zeros follow; the long one
    // keeps 4 of its 6. An image with a zero side hides the pointer, but one that is too large
    // falls back to the default pointer.
    const Case cases[] = {
        {"hidden", PointerHidden{}, {5}},
        {"default", PointerDefault{}, {6}},
        {"short image padded with zeros",
         pointer(1, 2, Bytes{1, 2, 3}),
         {4, 1, 0, 2, 0, 1, 0, 2, 0, 1, 2, 3, 0, 0, 0, 0, 0}},
        {"long image cut", pointer(1, 1, Bytes{1, 2, 3, 4, 5, 6}), {4, 1, 0, 1, 0, 1, 0, 2, 0, 1, 2, 3, 4}},
        {"image of no width: hidden", pointer(0, 5, Bytes{1}), {5}},
        {"image of no height: hidden", pointer(5, 0, Bytes{1}), {5}},
        {"image too large to show", pointer(2000, 1, Bytes{}), {6}},
    };
    for (const auto& c : cases) {
        runtime::ManualClock clock;
        // No desktop size is set, so the pointer's record is the whole message.
        FrameState state(clock);
        state.set_pointer_shape(c.shape);
        EXPECT_EQ(state.encode_frame_message(), c.expected) << c.name;
    }
}

TEST(FrameEncoder, OnlyTheLastPointerShapeBeforeAMessageIsSent) {
    runtime::ManualClock clock;
    FrameState state(clock);
    state.set_pointer_shape(pointer(1, 1, Bytes{1, 1, 1, 1}));
    state.set_pointer_shape(PointerHidden{});
    EXPECT_EQ(state.encode_frame_message(), Bytes{5});
}

TEST(FrameEncoder, DirtyRectanglesAreSentSeparatelyOrAsTheirBoundingBox) {
    struct Case {
        const char* name;
        std::vector<DirtyRect> dirty;
        std::vector<DirtyRect> sent;
    };
    // Nine single pixels on row 5 at x 0, 10 and so on to 80; the tenth, at 0, 90, stretches the
    // box down to row 90.
    std::vector<DirtyRect> nine, ten;
    for (std::uint16_t i = 0; i < 9; ++i)
        nine.push_back({static_cast<std::uint16_t>(i * 10), 5, static_cast<std::uint16_t>(i * 10), 5});
    ten = nine;
    ten.push_back({0, 90, 0, 90});
    // The summed area of the rectangles is weighed against their bounding box. Pixels at x 0 and 2
    // fill 2 of 3 and are merged; at x 0 and 3 they fill 2 of 4 and stay apart. The two equal 4 x
    // 4 rectangles count as 32 against a box of 16. Nine pixels fill just 9 of 81 and are still
    // merged, so there the number of rectangles decides.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{3, 4, 5, 6}}, {{3, 4, 5, 6}}},
        {"two 1x1 at opposite corners", {{0, 0, 0, 0}, {99, 99, 99, 99}}, {{0, 0, 0, 0}, {99, 99, 99, 99}}},
        {"two 10x10 at 0,0 and 100,100",
         {{0, 0, 9, 9}, {100, 100, 109, 109}},
         {{0, 0, 9, 9}, {100, 100, 109, 109}}},
        {"two covering exactly two thirds of their box", {{0, 0, 0, 0}, {2, 0, 2, 0}}, {{0, 0, 2, 0}}},
        {"two covering half of their box", {{0, 0, 0, 0}, {3, 0, 3, 0}}, {{0, 0, 0, 0}, {3, 0, 3, 0}}},
        {"overlaps counted twice", {{0, 0, 3, 3}, {0, 0, 3, 3}}, {{0, 0, 3, 3}}},
        {"nine 1x1 anywhere", nine, {{0, 5, 80, 5}}},
        {"ten", ten, {{0, 5, 80, 90}}},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_regions(c.dirty), c.sent) << c.name;
}

TEST(FrameEncoder, RegionRecordsCarryTheirRowsAndTheDesktopSize) {
    runtime::ManualClock clock;
    FrameState state = blank(clock, 100, 100);
    // The two corners fill 2 of the 10,000 pixels of their box, so they stay two records.
    touch_rect(state, {0, 0, 0, 0});
    touch_rect(state, {99, 99, 99, 99});
    auto read = read_frame_message(state.encode_frame_message());
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.records.size(), 2u);
    for (const auto& rec : read.records) {
        EXPECT_EQ(rec.tag, FrameTag::region);
        EXPECT_EQ(rec.desktop_width, 100);
        EXPECT_EQ(rec.desktop_height, 100);
        EXPECT_EQ(rec.pixels, (Bytes{0x55, 0x55, 0x55, 255}));
    }
    EXPECT_EQ(read.records[1].x, 99);
    EXPECT_EQ(read.records[1].y, 99);
}

// A desktop of 16 KiB rows, 100 rows more than the first piece of a change carries, is more than
// one message: its top rows go first as the whole desktop's record, the rest as a region next; a
// change to a row already sent meanwhile goes too, after the rest.
TEST(FrameEncoder, AWholeDesktopLargerThanOneMessageGoesInPiecesOfWholeRows) {
    runtime::ManualClock clock;
    FrameState state(clock);
    constexpr std::size_t kRowBytes = 4096 * 4;
    constexpr auto kRows = static_cast<std::uint16_t>(kFirstPieceRowBytes / kRowBytes);
    // Row 3 must lie inside the first piece, because the loop below changes it as a row already
    // sent.
    ASSERT_GT(kRows, 8u);
    constexpr auto kHeight = static_cast<std::uint16_t>(kRows + 100);
    // The resize alone makes the whole desktop pending; no rows are written before the loop.
    ASSERT_TRUE(state.resize_frame_buffer(4096, kHeight));
    std::vector<int> sent(kHeight, 0);
    std::vector<std::vector<std::uint16_t>> records;  // tag, x, y, width, height per record
    // The limit of 10 makes an encoder that never runs dry fail the test instead of hanging it.
    for (int message = 0; state.pending() && message < 10; ++message) {
        const Bytes bytes = state.encode_frame_message();
        // The limit counts row bytes; record headers come on top, here with room for two.
        EXPECT_LE(bytes.size(), kMaxMessageRowBytes + 2 * kRectHeaderBytes);
        const auto read = read_frame_message(bytes);
        ASSERT_TRUE(read.complete);
        for (const auto& rec : read.records) {
            EXPECT_EQ(rec.desktop_width, 4096);
            EXPECT_EQ(rec.desktop_height, kHeight);
            records.push_back({static_cast<std::uint16_t>(rec.tag), rec.x, rec.y, rec.width, rec.height});
            for (std::size_t row = rec.y; row < std::size_t{rec.y} + rec.height; ++row) ++sent[row];
        }
        if (message == 0) state.chunk_frame_rows(7, 3, 1, 1, Bytes{1, 2, 3, 0});
    }
    // The first record has tag 2 but just the height of the rows it carries; the pieces after it
    // are regions, tag 1.
    EXPECT_EQ(records, (std::vector<std::vector<std::uint16_t>>{
                           {2, 0, 0, 4096, kRows}, {1, 0, kRows, 4096, 100}, {1, 7, 3, 1, 1}}));
    for (std::size_t row = 0; row < sent.size(); ++row) EXPECT_EQ(sent[row], row == 3 ? 2 : 1) << row;
}

// A change of the whole 1080p desktop (8 MB, every pixel of an animation) goes in pieces of whole
// rows from the top down: the first of at most kFirstPieceRowBytes of rows, so that the page can
// draw the top of the picture while the rows below are still on their way, the rest in pieces of
// at most kMaxMessageRowBytes; together they carry every row once, as the desktop has it.
TEST(FrameEncoder, AWholeChangedDesktopGoesTopDownInPiecesThePageCanDrawAsTheyCome) {
    runtime::ManualClock clock;
    FrameState state = blank(clock, 1920, 1080);
    while (state.pending()) (void)state.encode_frame_message();  // the first picture, in its own pieces
    touch_rect(state, {0, 0, 1919, 1079});
    std::vector<int> sent(1080, 0);
    // The row just below the last piece, so that a gap or an overlap between pieces shows at once.
    std::uint16_t next_top = 0;
    int messages = 0;
    while (state.pending() && messages < 100) {
        const Bytes bytes = state.encode_frame_message();
        ++messages;
        EXPECT_LE(bytes.size(),
                  (messages == 1 ? kFirstPieceRowBytes : kMaxMessageRowBytes) + kRectHeaderBytes);
        const auto read = read_frame_message(bytes);
        ASSERT_TRUE(read.complete);
        ASSERT_EQ(read.records.size(), 1u);
        const auto& rec = read.records[0];
        EXPECT_EQ(rec.tag, FrameTag::region);
        EXPECT_EQ(rec.y, next_top) << "message " << messages;
        EXPECT_EQ(rec.x, 0);
        EXPECT_EQ(rec.width, 1920);
        next_top = static_cast<std::uint16_t>(rec.y + rec.height);
        for (std::size_t row = 0; row < rec.height; ++row) {
            ++sent[rec.y + row];
            // The record is as wide as the desktop, so both have rows of 1920 x 4 = 7680 bytes and
            // differ only in where they start.
            const auto from = state.pixels().subspan((rec.y + row) * 1920 * 4, 1920 * 4);
            ASSERT_TRUE(std::equal(from.begin(), from.end(),
                                   rec.pixels.begin() + static_cast<std::ptrdiff_t>(row * 1920 * 4)));
        }
    }
    EXPECT_EQ(messages, 2) << "an 8 MB change in one message is drawn only once all of it arrived";
    EXPECT_EQ(next_top, 1080);
    for (std::size_t row = 0; row < sent.size(); ++row) EXPECT_EQ(sent[row], 1) << row;
}

// A 4K desktop whose top keeps changing before every message (a clock, a blinking cursor, or a new
// image of the whole desktop each time): the rows below the first piece still go, each message
// going on from where the one before stopped, so that one message per piece carries every row.
TEST(FrameEncoder, RowsLeftForTheNextMessageGoBeforeNewChangesAboveThem) {
    runtime::ManualClock clock;
    FrameState state(clock);
    ASSERT_TRUE(state.resize_frame_buffer(3840, 2160));
    // Division drops the part of a row that would not fit: a row here is 3840 x 4 = 15,360 bytes,
    // and pieces hold whole rows.
    const std::size_t first_rows_per_message = kFirstPieceRowBytes / (3840 * 4);
    const std::size_t rows_per_message = kMaxMessageRowBytes / (3840 * 4);
    // With zero rows the loop that lists the expected first rows would stay at top 0 for ever.
    ASSERT_GT(first_rows_per_message, 0u);
    struct Case {
        const char* name;
        DirtyRect change;  // changed before every message
        bool whole_image;  // and a whole new image of the desktop asked for
    };
    for (const Case& c :
         {Case{"a clock", {32, 32, 351, 175}, false}, Case{"the whole desktop", {0, 0, 3839, 2159}, false},
          Case{"a whole image each time", {0, 0, 3839, 2159}, true}}) {
        SCOPED_TRACE(c.name);
        (void)state.resize_frame_buffer(640, 480);
        // The cases share one state; the detour through another size gives each of them a whole
        // desktop to send from the start.
        ASSERT_TRUE(state.resize_frame_buffer(3840, 2160));
        std::vector<int> sent(2160, 0);
        std::vector<std::uint16_t> first_rows;
        // The first piece, then the later pieces, each going on from where the one before stopped.
        std::vector<std::uint16_t> expected_first_rows;
        // top is 0 on the first step alone, so that step uses the first piece's row count and the
        // later ones the larger message's.
        for (std::size_t top = 0; top < 2160; top += top == 0 ? first_rows_per_message : rows_per_message)
            expected_first_rows.push_back(static_cast<std::uint16_t>(top));
        for (std::size_t message = 0; message < expected_first_rows.size(); ++message) {
            // No change comes before the first message, so rows are already left over when the
            // changes begin.
            if (message > 0) {
                touch_rect(state, c.change);
                if (c.whole_image) state.request_full_refresh();
            }
            const auto read = read_frame_message(state.encode_frame_message());
            ASSERT_TRUE(read.complete);
            ASSERT_FALSE(read.records.empty());
            // Just the front record has to go on with the leftover rows; records of newer changes
            // may follow it in the same message.
            first_rows.push_back(read.records.front().y);
            // A full refresh asked for midway must not start the desktop over with a new
            // whole_desktop record.
            EXPECT_EQ(read.records.front().tag, message == 0 ? FrameTag::whole_desktop : FrameTag::region);
            for (const auto& rec : read.records)
                for (std::size_t row = rec.y; row < std::size_t{rec.y} + rec.height; ++row) ++sent[row];
        }
        EXPECT_EQ(first_rows, expected_first_rows);
        // At least once, not exactly once: rows changed again near the top may go more than once.
        for (std::size_t row = 0; row < sent.size(); ++row)
            EXPECT_GE(sent[row], 1) << "row " << row << " never went";
        EXPECT_TRUE(state.pending()) << "the changes above wait for the next message";
    }
}

TEST(FrameEncoder, ABoundingBoxCarriesEveryPixelInside) {
    runtime::ManualClock clock;
    FrameState state = blank(clock, 5, 4);
    // The pixels fill the block of x 1 to 3 and y 0 to 2: i = 5 gives x 5 % 3 + 1 = 3 and y 5 / 3
    // = 1.
    for (std::uint16_t i = 0; i < 9; ++i)
        touch_rect(state, {static_cast<std::uint16_t>(i % 3 + 1), static_cast<std::uint16_t>(i / 3),
                           static_cast<std::uint16_t>(i % 3 + 1), static_cast<std::uint16_t>(i / 3)});
    auto read = read_frame_message(state.encode_frame_message());
    ASSERT_EQ(read.records.size(), 1u);
    const auto& rec = read.records[0];
    EXPECT_EQ(std::vector<std::uint16_t>({rec.x, rec.y, rec.width, rec.height}),
              std::vector<std::uint16_t>({1, 0, 3, 3}));
    ASSERT_EQ(rec.pixels.size(), 3u * 3 * 4);
    for (std::size_t row = 0; row < 3; ++row) {
        // Rows in the record are packed, 3 x 4 = 12 bytes each, while the desktop's rows are 5
        // pixels long; the + 1 skips column 0.
        auto from = state.pixels().subspan((row * 5 + 1) * 4, 12);
        EXPECT_EQ(Bytes(rec.pixels.begin() + row * 12, rec.pixels.begin() + row * 12 + 12),
                  Bytes(from.begin(), from.end()));
    }
}

TEST(FrameEncoder, TheReaderStopsWhereThePageStops) {
    struct Case {
        const char* name;
        Bytes message;
        std::size_t records;
        bool complete;
    };
    // Records read before the stop are kept. In {5, 7, 6} the 5 is read, the 7 stops the reader
    // and the 6 is not reached, though it is a known tag. A position needs four bytes after its
    // tag and has three; the 1 x 1 region needs four pixel bytes and has three.
    const Case cases[] = {
        {"empty", {}, 0, true},
        {"unknown tag after a record", {5, 7, 6}, 1, false},
        {"short position", {3, 1, 0, 2}, 0, false},
        {"region of zero width", {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0}, 0, false},
        {"region short of its rows", {1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3}, 0, false},
        {"pointer then region", {6, 2, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 4}, 2, true},
    };
    for (const auto& c : cases) {
        auto read = read_frame_message(c.message);
        EXPECT_EQ(read.records.size(), c.records) << c.name;
        EXPECT_EQ(read.complete, c.complete) << c.name;
    }
}

}  // namespace
}  // namespace quorv::frames
