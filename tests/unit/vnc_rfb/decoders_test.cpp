// The server message parser and its decoders over streams built by the test encoders: every tile
// kind of TRLE and ZRLE, every Tight compression and filter, the pseudo-encodings, and the malformed
// and oversized cases, each whole and revealed a few bytes at a time.
#include "parse_helper.hpp"
#include "rfb_test_codec.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/jpeg.hpp"
#include "vnc/rfb/limits.hpp"
#include "vnc/rfb/parser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

namespace quorv::vnc::rfb {
namespace {

using testing::Deflater;
using testing::Out;
using testing::parse_all;
using testing::TileKind;

// Encodes server messages into byte streams, feeds them to a ServerMessageParser whole or in small
// chunks, and compares the resulting events with the source picture or the expected error text.
// The parser carries state from one message to the next (zlib streams, the desktop size, a
// failure), so each run over a stream starts with a new parser, and rectangles that share a
// Deflater must be parsed in the order they were encoded. Raw pixels may come as several bands,
// which are joined where only the whole picture matters. The accessors throw on a wrong index or
// event kind, so a mismatch ends the test.
const RawRect& raw_at(const testing::Parsed& p, std::size_t i) {
    return std::get<RawRect>(p.events.at(i));
}

// A raw rectangle is handed on in bands of whole rows as its bytes arrive: the bands joined again.
testing::Parsed join_raw_bands(testing::Parsed p) {
    std::vector<ServerEvent> joined;
    for (ServerEvent& e : p.events) {
        auto* band = std::get_if<RawRect>(&e);
        // Taken anew on each pass, because push_back may move the elements of the vector.
        auto* last = joined.empty() ? nullptr : std::get_if<RawRect>(&joined.back());
        // A band continues the last one only with the same left edge and width and when it starts
        // on the row right below: y 3 with height 16 is continued by y 19. Two separate rectangles
        // that touch this way would be joined too.
        if (band && last && band->x == last->x && band->width == last->width &&
            band->y == last->y + last->height) {
            last->height = static_cast<std::uint16_t>(last->height + band->height);
            last->pixels.insert(last->pixels.end(), band->pixels.begin(), band->pixels.end());
            continue;
        }
        // Any other event is kept in its place, and it also ends the run of bands before it.
        joined.push_back(std::move(e));
    }
    p.events = std::move(joined);
    return p;
}

// Looks at the last event only, since a failure ends the stream. The "(no error)" result serves in
// failure messages and also as an expected value.
std::string error_text(const testing::Parsed& p) {
    if (p.events.empty() || !std::holds_alternative<ErrorEvent>(p.events.back())) return "(no error)";
    return std::get<ErrorEvent>(p.events.back()).text;
}

struct TileCase {
    TileKind kind;
    // Passed to testing::picture as its colour count; a solid case always uses 1.
    std::size_t colours;
    const char* name;
};

class TileKinds : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileKinds, TrleAndZrleGiveThePicture) {
    const TileCase c = GetParam();
    // 70 × 37: partial tiles at the right and bottom for both tile sizes.
    const std::size_t w = 70;
    // With tiles of 16 this gives 5 columns, the last 6 pixels wide, and 3 rows, the last 5 high.
    // With tiles of 64 it gives 2 columns, 64 and 6 wide, in one row of 37.
    const std::size_t h = 37;
    const Bytes pic =
        c.kind == TileKind::solid ? testing::picture(w, h, 1) : testing::picture(w, h, c.colours);
    // SIZE_MAX hands over the stream at once; 1 and 7 cut it inside headers, palettes and runs, so
    // the decoder has to resume at any byte.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(chunk);
        // TRLE: with solid tiles each tile is one colour only when the picture is; use a 1-colour picture.
        Out trle;
        // Placed off the origin so that the bands have to carry the rectangle's offset: their y is
        // 3, 19 and 35.
        trle.update(1).rect(2, 3, w, h, encoding::trle).raw(testing::trle_rect(pic, w, h, c.kind));
        ServerMessageParser p1(100, 50);
        // Handed on a row of tiles at a time: 16, 16 and 5 rows.
        const auto bands = parse_all(p1, trle.bytes, chunk);
        ASSERT_EQ(bands.events.size(), 3U) << error_text(bands);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(raw_at(bands, i).y, 3 + 16 * i);
            EXPECT_EQ(raw_at(bands, i).height, i < 2 ? 16 : 5);
        }
        const auto got1 = join_raw_bands(bands);
        ASSERT_EQ(got1.events.size(), 1U) << error_text(got1);
        EXPECT_EQ(raw_at(got1, 0).x, 2);
        EXPECT_EQ(raw_at(got1, 0).y, 3);
        EXPECT_TRUE(testing::same_rgb(raw_at(got1, 0).pixels, pic));
        EXPECT_EQ(got1.left, 0U);

        if (c.kind == TileKind::reuse_packed || c.kind == TileKind::reuse_palette_rle) continue;  // TRLE only
        // ZRLE uses one zlib stream for the whole connection. Both rectangles come from this one
        // Deflater, so the second decodes only if the parser keeps its inflater after the first.
        Deflater z;
        Out zrle;
        zrle.update(2).rect(0, 0, w, h, encoding::zrle).raw(testing::zrle_rect(z, pic, w, h, c.kind));
        // The second rectangle ends exactly at the edges of the 100 × 50 desktop: 30 + 70 and 13 +
        // 37. A bounds check that is off by one would refuse it.
        zrle.rect(30, 13, w, h, encoding::zrle).raw(testing::zrle_rect(z, pic, w, h, c.kind));
        ServerMessageParser p2(100, 50);
        const auto got2 = parse_all(p2, zrle.bytes, chunk);
        // No joining is needed: 37 rows fit in a single row of 64-pixel tiles, so each rectangle
        // is one event.
        ASSERT_EQ(got2.events.size(), 2U) << error_text(got2);
        EXPECT_TRUE(testing::same_rgb(raw_at(got2, 0).pixels, pic));
        EXPECT_TRUE(testing::same_rgb(raw_at(got2, 1).pixels, pic));
        EXPECT_EQ(raw_at(got2, 1).x, 30);
    }
}

// Packed tiles with 2, 3 and 9 colours use indexes of 1, 2 and 4 bits. The names become parts of
// the test names and must differ, hence the count in the packed ones.
INSTANTIATE_TEST_SUITE_P(
    Rfb, TileKinds,
    ::testing::Values(TileCase{TileKind::raw, 200, "raw"}, TileCase{TileKind::solid, 1, "solid"},
                      TileCase{TileKind::packed, 2, "packed2"}, TileCase{TileKind::packed, 3, "packed3"},
                      TileCase{TileKind::packed, 9, "packed9"}, TileCase{TileKind::rle, 200, "rle"},
                      TileCase{TileKind::palette_rle, 100, "palette_rle"},
                      TileCase{TileKind::reuse_packed, 4, "reuse_packed"},
                      TileCase{TileKind::reuse_palette_rle, 50, "reuse_palette_rle"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tight: the four kinds of data, each rectangle after the one before on the same zlib streams.
TEST(RfbTight, FillCopyPaletteGradientAndJpeg) {
    const std::size_t w = 40;
    const std::size_t h = 30;
    const Bytes pic = testing::picture(w, h, 200);
    const Bytes two = testing::picture(w, h, 2);
    const Bytes many = testing::picture(w, h, 60);
    // One Deflater for each Tight zlib stream used below. Each chunk builds on the stream's
    // earlier data, so chunks must be written in the order they are compressed.
    Deflater s0, s1, s2;
    Out out;
    // Counts the rectangles that follow: fill, copy, two palettes, gradient, the tiny one and the
    // JPEG.
    out.update(7);
    // Fill.
    out.rect(0, 0, w, h, encoding::tight).u8(0x80).u8(9).u8(8).u8(7);
    // Basic, copy filter, stream 0, compressed.
    {
        const Bytes data = s0.chunk(testing::rgb_of(pic));
        // Control byte 0 means stream 0 with no filter byte, which implies the copy filter. The
        // compact length counts compressed bytes, not the 3600 bytes of pixels.
        out.rect(0, 0, w, h, encoding::tight).u8(0x00).compact(data.size()).raw(data);
    }
    // Basic, explicit palette filter with 2 colours (1 bit a pixel), stream 1.
    {
        // The first pixel's colour becomes palette entry 0, so in the bitmap below a pixel equal
        // to it is a 0 bit and any other pixel a 1 bit.
        Bytes colours = testing::rgb_of(Bytes(two.begin(), two.begin() + 4));
        Bytes second;
        // Finds the first pixel of another colour for entry 1. Only three bytes are compared, as
        // the fourth is not part of the colour.
        for (std::size_t i = 0; i < two.size(); i += 4)
            if (!std::equal(two.begin() + i, two.begin() + i + 3, two.begin())) {
                second.assign(two.begin() + i, two.begin() + i + 3);
                break;
            }
        colours.insert(colours.end(), second.begin(), second.end());
        // Each row starts on a byte boundary: 40 pixels take 5 bytes, 150 for the picture. The
        // leftmost pixel is the highest bit, so x = 10 is bit 0x20 of the row's second byte.
        Bytes bits((w + 7) / 8 * h, 0);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                if (!std::equal(two.begin() + (y * w + x) * 4, two.begin() + (y * w + x) * 4 + 3,
                                two.begin()))
                    bits[y * ((w + 7) / 8) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        const Bytes data = s1.chunk(bits);
        // In 0x50, bit 0x40 announces a filter byte and 0x10 picks stream 1. Then come filter 1,
        // the palette, and the number of colours less one, so 1 stands for two.
        out.rect(0, 0, w, h, encoding::tight)
            .u8(0x50)
            .u8(1)
            .u8(1)
            .raw(colours)
            .compact(data.size())
            .raw(data);
    }
    // Palette with 60 colours (a byte a pixel), stream 2.
    {
        // Colours are numbered in the order they first appear, and each pixel is stored as its
        // colour's position.
        std::vector<Bytes> palette;
        Bytes indexes;
        for (std::size_t i = 0; i < many.size(); i += 4) {
            Bytes c(many.begin() + i, many.begin() + i + 3);
            auto it = std::find(palette.begin(), palette.end(), c);
            // The iterator is taken from insert because growing the vector may invalidate the old
            // one.
            if (it == palette.end()) it = palette.insert(palette.end(), c);
            indexes.push_back(static_cast<std::uint8_t>(it - palette.begin()));
        }
        Bytes flat;
        for (const Bytes& c : palette) flat.insert(flat.end(), c.begin(), c.end());
        const Bytes data = s2.chunk(indexes);
        // 0x60 is an explicit filter on stream 2. With more than two colours an index takes a
        // whole byte.
        out.rect(0, 0, w, h, encoding::tight)
            .u8(0x60)
            .u8(1)
            .u8(static_cast<std::uint8_t>(palette.size() - 1))
            .raw(flat)
            .compact(data.size())
            .raw(data);
    }
    // Gradient filter on stream 0 again (its dictionary carries over).
    {
        const Bytes rgb = testing::rgb_of(pic);
        Bytes diff(rgb.size());
        // Returns int so that the differences below can go negative before they are cut to a byte.
        const auto at = [&](std::size_t x, std::size_t y, std::size_t c) -> int {
            return static_cast<int>(rgb[(y * w + x) * 3 + c]);
        };
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                for (std::size_t c = 0; c < 3; ++c) {
                    // Neighbours outside the rectangle count as 0, so the very first pixel is sent
                    // as it is.
                    const int left = x ? at(x - 1, y, c) : 0;
                    const int up = y ? at(x, y - 1, c) : 0;
                    const int up_left = x && y ? at(x - 1, y - 1, c) : 0;
                    // The estimate is clamped, but the difference wraps modulo 256. With left 200,
                    // up 100 and up-left 20 the sum 280 becomes 255; a real value of 10 is then
                    // sent as 11, and 255 + 11 wraps back to 10 in the decoder.
                    const int est = std::clamp(left + up - up_left, 0, 255);
                    diff[(y * w + x) * 3 + c] = static_cast<std::uint8_t>(at(x, y, c) - est);
                }
        // Must stay after the copy rectangle's chunk, which began this same stream.
        const Bytes data = s0.chunk(diff);
        out.rect(0, 0, w, h, encoding::tight).u8(0x40).u8(2).compact(data.size()).raw(data);
    }
    // A tiny rectangle sent without compression (under 12 bytes), then a JPEG.
    out.rect(5, 5, 2, 1, encoding::tight).u8(0x00).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
    const Bytes jpeg = testing::jpeg_of(pic, w, h);
    // 0x90 marks a JPEG: a compact length and the image bytes follow, and no zlib stream is
    // touched.
    out.rect(0, 0, w, h, encoding::tight).u8(0x90).compact(jpeg.size()).raw(jpeg);

    for (const std::size_t chunk : {SIZE_MAX, std::size_t{3}}) {
        ServerMessageParser p(100, 100);
        // Fresh streams for each run: the Deflaters above wrote one stream; parse it once per parser.
        const auto got = parse_all(p, out.bytes, chunk);
        // One event a rectangle without joining: 40 × 30 pixels are 4800 bytes, far below the size
        // at which a fill is split.
        ASSERT_EQ(got.events.size(), 7U) << error_text(got);
        const Bytes fill = raw_at(got, 0).pixels;
        EXPECT_EQ(fill.size(), w * h * 4);
        EXPECT_EQ(fill[0], 9);
        // The third colour byte of the last pixel, which shows that the fill reaches the end.
        EXPECT_EQ(fill[w * h * 4 - 2], 7);
        EXPECT_TRUE(testing::same_rgb(raw_at(got, 1).pixels, pic));
        EXPECT_TRUE(testing::same_rgb(raw_at(got, 2).pixels, two));
        EXPECT_TRUE(testing::same_rgb(raw_at(got, 3).pixels, many));
        EXPECT_TRUE(testing::same_rgb(raw_at(got, 4).pixels, pic));
        EXPECT_EQ(testing::rgb_of(raw_at(got, 5).pixels), (Bytes{1, 2, 3, 4, 5, 6}));
        // The parser hands a JPEG on undecoded, byte for byte; decoding is a separate call that
        // also takes the rectangle's size.
        const auto& j = std::get<JpegRect>(got.events.at(6));
        EXPECT_EQ(j.data, jpeg);
        const auto decoded = decode_jpeg_rect(j.width, j.height, j.data);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        // Stops here on a size mismatch, since the loop below indexes both buffers by the same
        // position.
        ASSERT_EQ(decoded->size(), pic.size());
        int worst = 0;  // JPEG is lossy even at quality 100
        // Every fourth byte is skipped because it holds no colour.
        for (std::size_t i = 0; i < pic.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int{(*decoded)[i]} - int{pic[i]}));
        EXPECT_LE(worst, 12);
    }
}

TEST(RfbTight, StreamResetBitsStartAStreamAfresh) {
    const Bytes pic = testing::picture(20, 20, 50);
    Deflater first;
    Deflater second;
    Out out;
    out.update(2);
    const Bytes a = first.chunk(testing::rgb_of(pic));
    out.rect(0, 0, 20, 20, encoding::tight).u8(0x00).compact(a.size()).raw(a);
    const Bytes b = second.chunk(testing::rgb_of(pic));  // a new stream: the server reset stream 0
    // Bit 0 of the control byte resets stream 0 before the data is read. The second Deflater
    // starts with a new zlib header, which an inflater still in the middle of the first stream
    // could not take as a continuation.
    out.rect(0, 0, 20, 20, encoding::tight).u8(0x01).compact(b.size()).raw(b);
    ServerMessageParser p(20, 20);
    const auto got = parse_all(p, out.bytes);
    ASSERT_EQ(got.events.size(), 2U) << error_text(got);
    EXPECT_TRUE(testing::same_rgb(raw_at(got, 1).pixels, pic));
}

TEST(RfbJpeg, HeaderIsReadFirstAndASizeMismatchIsRefused) {
    const Bytes pic = testing::picture(20, 16, 5);
    const Bytes jpeg = testing::jpeg_of(pic, 20, 16);
    // The message gives the image's own size first, then the rectangle's.
    EXPECT_EQ(decode_jpeg_rect(10, 10, jpeg).message(), "20x16 image for a 10x10 rectangle");
    EXPECT_EQ(decode_jpeg_rect(10, 10, Bytes{1, 2, 3}).message(), "no dimensions");
    EXPECT_EQ(decode_jpeg_rect(10, 10, Bytes{}).message(), "no dimensions");
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    // A JPEG cut in half may decode or fail; both are accepted, but a failure must carry a text.
    EXPECT_TRUE(decode_jpeg_rect(20, 16, cut).ok() || !decode_jpeg_rect(20, 16, cut).message().empty());
}

TEST(RfbParser, RawCopyCursorSizesClipboardAndBell) {
    const Bytes pic = testing::picture(4, 3, 7);
    Out out;
    // Six rectangles, counting the final last_rect, which gives no event. A cursor rectangle
    // carries its hotspot in x and y, and its pixels are followed by a mask of one byte a row
    // here: 0x80 sets the left pixel of the first row, 0x40 the right pixel of the second. The
    // cursor of size 0 has neither pixels nor mask.
    out.update(6)
        .rect(1, 1, 4, 3, encoding::raw)
        .raw(pic)
        .rect(0, 0, 4, 3, encoding::copy_rect)
        .u16(1)
        .u16(1)
        .rect(3, 2, 2, 2, encoding::cursor)
        .raw(Bytes(2 * 2 * 4, 0x40))
        .u8(0x80)
        .u8(0x40)
        .rect(0, 0, 0, 0, encoding::cursor)
        .rect(0, 0, 30, 20, encoding::desktop_size)
        .rect(0, 0, 0, 0, encoding::last_rect);
    out.u8(2);                                             // bell
    // The length counts ISO 8859-1 bytes, 4 here. The text comes out as UTF-8, where 0xE9 takes
    // two bytes, and the carriage return is kept at this level.
    out.u8(3).u8(0).u8(0).u8(0).u32(4).text("a\xe9\r\n");  // clipboard, ISO 8859-1
    // Two entries of 6 bytes. They give no event but must be consumed exactly, or the next message
    // would start at the wrong byte.
    out.u8(1).u8(0).u16(0).u16(2).raw(Bytes(12, 0));       // colour map entries: skipped
    out.update(1).rect(0, 0, 0, 0, encoding::last_rect);   // an update that ends at once
    // One screen: its count, three bytes of padding, then id 7, position, size and flags. The size
    // is the one already set, yet an event is still expected.
    out.update(1)
        .rect(0, 0, 30, 20, encoding::extended_desktop_size)
        .u8(1)
        .u8(0)
        .u16(0)
        .u32(7)
        .u16(0)
        .u16(0)
        .u16(30)
        .u16(20)
        .u32(0);
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
        ServerMessageParser p(10, 10);
        // Joined because the raw rectangle arrives in several bands when fed a byte at a time.
        const auto got = join_raw_bands(parse_all(p, out.bytes, chunk));
        ASSERT_EQ(got.events.size(), 8U) << error_text(got);
        EXPECT_TRUE(testing::same_rgb(raw_at(got, 0).pixels, pic));
        const auto& copy = std::get<CopyRect>(got.events[1]);
        EXPECT_EQ(copy.src_x, 1);
        EXPECT_EQ(copy.width, 4);
        const auto& cursor = std::get<CursorShape>(got.events[2]);
        EXPECT_EQ(cursor.hotspot_x, 3);
        EXPECT_EQ(cursor.hotspot_y, 2);
        // Four pixels of 4 bytes; the mask ends up in the fourth byte of each, 255 where the bit
        // is set and 0 elsewhere.
        ASSERT_EQ(cursor.pixels.size(), 16U);
        EXPECT_EQ(cursor.pixels[3], 255);   // mask bit of (0,0)
        EXPECT_EQ(cursor.pixels[7], 0);     // (1,0)
        EXPECT_EQ(cursor.pixels[11], 0);    // (0,1)
        EXPECT_EQ(cursor.pixels[15], 255);  // (1,1)
        EXPECT_EQ(std::get<CursorShape>(got.events[3]).width, 0);
        EXPECT_EQ(std::get<DesktopSize>(got.events[4]).width, 30);
        EXPECT_TRUE(std::holds_alternative<Bell>(got.events[5]));
        EXPECT_EQ(std::get<ServerClipboard>(got.events[6]).text, "a\xc3\xa9\r\n");
        const auto& ext = std::get<DesktopSize>(got.events[7]);
        ASSERT_EQ(ext.screens.size(), 1U);
        EXPECT_EQ(ext.screens[0].id, 7U);
        // The parser started at 10 × 10 and takes over the new size itself, since later rectangles
        // are checked against it.
        EXPECT_EQ(p.width(), 30);
        EXPECT_EQ(got.left, 0U);
    }
}

TEST(RfbParser, ResizeAnswersOfThisClient) {
    Out out;
    // Refused (status 1): no size event, the desktop stays.
    out.update(1).rect(1, 1, 800, 600, encoding::extended_desktop_size).u8(0).u8(0).u16(0);
    // Done.
    out.update(1)
        .rect(1, 0, 640, 480, encoding::extended_desktop_size)
        .u8(1)
        .u8(0)
        .u16(0)
        .u32(0)
        .u16(0)
        .u16(0)
        .u16(640)
        .u16(480)
        .u32(0);
    ServerMessageParser p(100, 100);
    const auto got = parse_all(p, out.bytes);
    // With x = 1 the rectangle answers this client's own request and y holds the status. Statuses
    // are collected apart from the events: both answers leave one, but only the successful one
    // gives a size event.
    EXPECT_EQ(got.resize_statuses, (std::vector<std::uint16_t>{1, 0}));
    ASSERT_EQ(got.events.size(), 1U);
    EXPECT_EQ(std::get<DesktopSize>(got.events[0]).width, 640);
}

TEST(RfbParser, OversizedCutTextIsDroppedAndTheStreamGoesOn) {
    Out out;
    // One byte over the limit, followed by a bell. The bell is recognised only if exactly the
    // announced length has been skipped.
    out.u8(3).u8(0).u8(0).u8(0).u32(kMaxCutTextLength + 1).raw(Bytes(kMaxCutTextLength + 1, 'x')).u8(2);
    ServerMessageParser p(10, 10);
    const auto got = parse_all(p, out.bytes, 100000);
    // Neither a clipboard event nor an error: an oversized text does not end the session.
    ASSERT_EQ(got.events.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<Bell>(got.events[0]));
}

struct BadCase {
    const char* name;
    Bytes stream;
    // The exact text expected in the final ErrorEvent.
    std::string text;
};

std::vector<BadCase> bad_cases() {
    // Shared by the cases where picture data cannot be decoded; messages that cannot be understood
    // use kTextServerMessage, and sizes over a limit name the size.
    const std::string image(kTextImageData);
    std::vector<BadCase> cases;
    const auto add = [&](const char* name, Out o, std::string text) {
        cases.push_back({name, o.bytes, text});
    };
    add("unknown message", Out().u8(77), std::string(kTextServerMessage));
    add("unknown encoding", Out().update(1).rect(0, 0, 1, 1, 99), std::string(kTextServerMessage));
    // The desktop is 100 × 100 in these cases, so 95 + 10 passes its right edge.
    add("raw outside the desktop", Out().update(1).rect(95, 0, 10, 10, encoding::raw), image);
    // The target fits; it is the source rectangle that leaves the desktop.
    add("copy from outside the desktop",
        Out().update(1).rect(0, 0, 10, 10, encoding::copy_rect).u16(95).u16(0), image);
    // No payload follows, so the refusal has to come from the header alone, before any data is
    // waited for.
    add("huge rectangle", Out().update(1).rect(0, 0, 65535, 65535, encoding::zrle), image);
    add("desktop size too large", Out().update(1).rect(0, 0, 65535, 65535, encoding::desktop_size),
        "VNC Error with message: the desktop of 65535x65535 pixels is too large");
    add("cursor too large", Out().update(1).rect(0, 0, 4000, 4000, encoding::cursor),
        "VNC Error with message: a cursor of 4000x4000 pixels is too large");
    // Only the length is present: it must be refused at once instead of waiting for 4 GiB.
    add("zrle length above the cap", Out().update(1).rect(0, 0, 10, 10, encoding::zrle).u32(0xFFFFFFFF),
        image);
    add("zrle not zlib", Out().update(1).rect(0, 0, 10, 10, encoding::zrle).u32(4).u32(0xDEADBEEF), image);
    // 130 is run-length coding with a palette of 130 - 128 = 2 colours, so the only indexes are 0
    // and 1, and 5 is refused.
    add("trle palette index beyond the palette",
        Out().update(1).rect(0, 0, 2, 1, encoding::trle).u8(130).u8(1).u8(2).u8(3).u8(1).u8(1).u8(1).u8(5),
        image);
    // 128 is plain run-length coding: a colour, then a length byte that counts one less than the
    // run. 5 means 6 pixels in a tile of 2.
    add("trle run beyond the tile",
        Out().update(1).rect(0, 0, 2, 1, encoding::trle).u8(128).u8(1).u8(2).u8(3).u8(5), image);
    // 127 reuses the palette of the tile before, and here there is none.
    add("trle reuse without a palette", Out().update(1).rect(0, 0, 2, 1, encoding::trle).u8(127).u8(0),
        image);
    add("trle unused subencoding", Out().update(1).rect(0, 0, 2, 1, encoding::trle).u8(40), image);
    add("tight png", Out().update(1).rect(0, 0, 2, 2, encoding::tight).u8(0xA0), image);
    add("tight unknown filter", Out().update(1).rect(0, 0, 2, 2, encoding::tight).u8(0x40).u8(9), image);
    // The byte 2 announces 3 colours, 9 bytes of palette. The two indexes are under 12 bytes and
    // so come uncompressed; 0 is valid, 7 is not.
    add("tight palette index beyond the palette",
        Out().update(1).rect(0, 0, 2, 1, encoding::tight).u8(0x40).u8(1).u8(2).raw(Bytes(9, 1)).u8(0).u8(7),
        image);
    add("tight zlib that is too long",
        Out().update(1).rect(0, 0, 4, 4, encoding::tight).u8(0x00).compact(3).u8(1).u8(2).u8(3), image);
    // The zlib header of a Tight stream: the deflate method, a good check, no preset dictionary.
    for (const auto& [name, first, second] :
         {std::tuple{"tight zlib of another method", 0x79, 0x9C},
          std::tuple{"tight zlib header check", 0x78, 0x9D},
          std::tuple{"tight zlib with a preset dictionary", 0x78, 0xBB}}) {
        // A zlib header read as a 16-bit number must be a multiple of 31. 0x789D leaves a
        // remainder of 1. 0x78BB is 31 × 997 and passes, so that case fails on the dictionary bit
        // 0x20 alone. In 0x79 the low four bits are 9, where deflate is 8.
        Deflater z;
        Bytes data = z.chunk(Bytes(48, 1));
        data[0] = static_cast<std::uint8_t>(first);
        data[1] = static_cast<std::uint8_t>(second);
        add(name, Out().update(1).rect(0, 0, 4, 4, encoding::tight).u8(0x00).compact(data.size()).raw(data),
            image);
    }
    // The count alone is refused; none of the 200 screens follows.
    add("too many screens",
        Out().update(1).rect(0, 0, 10, 10, encoding::extended_desktop_size).u8(200).u8(0).u16(0),
        std::string(kTextServerMessage));
    return cases;
}

TEST(RfbParser, MalformedStreamsEndWithTheirTextAndStayFailed) {
    for (const BadCase& c : bad_cases()) {
        SCOPED_TRACE(c.name);
        ServerMessageParser p(100, 100);
        const auto got = parse_all(p, c.stream);
        EXPECT_EQ(error_text(got), c.text);
        // A failed parser stays failed: a further step, even with no input, repeats the same error
        // instead of reading on.
        const auto again = p.step(ByteView());
        ASSERT_TRUE(again.event.has_value());
        EXPECT_EQ(std::get<ErrorEvent>(*again.event).text, c.text);
    }
}

// A Tight fill is four bytes for any size: its colour goes on in bands of at most 1 MiB of rows,
// never as one buffer of the whole rectangle.
TEST(RfbParser, ATightFillGoesInBandsOfRows) {
    Out out;
    // A row is 2048 × 4 = 8192 bytes, so 1 MiB holds 128 rows and 1024 rows make 8 bands.
    out.update(1).rect(0, 0, 2048, 1024, encoding::tight).u8(0x80).u8(9).u8(8).u8(7);
    ServerMessageParser p(2048, 1024);
    const auto got = parse_all(p, out.bytes);
    ASSERT_EQ(got.events.size(), 8U) << error_text(got);  // 128 rows of 8 KiB each
    std::size_t rows = 0;
    for (std::size_t i = 0; i < got.events.size(); ++i) {
        const RawRect& band = raw_at(got, i);
        // Each band must start where the one before ended, with no gap or overlap.
        EXPECT_EQ(band.y, rows);
        EXPECT_LE(band.pixels.size(), 1024U * 1024U);
        EXPECT_EQ(band.pixels.size(), std::size_t{band.width} * band.height * 4);
        // The last pixel of every band has the fill colour and a fourth byte of 255.
        EXPECT_EQ(Bytes(band.pixels.end() - 4, band.pixels.end()), (Bytes{9, 8, 7, 255}));
        rows += band.height;
    }
    EXPECT_EQ(rows, 1024U);
    EXPECT_EQ(got.left, 0U);
}

// A ZRLE rectangle's zlib data is inflated as it arrives: its first row of tiles (64 rows) goes on
// before the rest of the data is here, and all of it joins into the picture.
TEST(RfbParser, ZrleRowsOfTilesGoOnBeforeTheRestOfTheData) {
    const Bytes pic = testing::picture(70, 130, 200);
    Deflater z;
    Out out;
    out.update(1).rect(0, 0, 70, 130, encoding::zrle).raw(testing::zrle_rect(z, pic, 70, 130, TileKind::raw));
    // The first 64 of 130 rows are just under half of the picture, so three quarters of the stream
    // are enough to complete them.
    const std::size_t three_quarters = out.bytes.size() * 3 / 4;
    ServerMessageParser early(70, 130);
    const auto part = parse_all(
        early, Bytes(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(three_quarters)));
    ASSERT_FALSE(part.events.empty()) << "nothing before all of the data";
    EXPECT_EQ(raw_at(part, 0).y, 0);
    EXPECT_EQ(raw_at(part, 0).height, 64);
    // Data cut short is not an error; the parser waits for the rest.
    EXPECT_EQ(error_text(part), "(no error)");
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{5}}) {
        ServerMessageParser p(70, 130);
        const auto bands = parse_all(p, out.bytes, chunk);
        ASSERT_EQ(bands.events.size(), 3U) << error_text(bands);  // 64, 64 and 2 rows
        EXPECT_EQ(raw_at(bands, 2).height, 2);
        const auto whole = join_raw_bands(bands);
        ASSERT_EQ(whole.events.size(), 1U);
        EXPECT_TRUE(testing::same_rgb(raw_at(whole, 0).pixels, pic));
        EXPECT_EQ(bands.left, 0U);
    }
}

// The rows of a raw rectangle are handed on as soon as they are whole, before the rest of the
// rectangle has arrived; a row cut short only asks for more.
TEST(RfbParser, RawRowsAreHandedOnAsTheyArrive) {
    const Bytes pic = testing::picture(8, 8, 3);
    Out out;
    out.update(1).rect(0, 0, 8, 8, encoding::raw).raw(pic);
    constexpr std::size_t kHead = 4 + 12;  // the update's header, then the rectangle's
    constexpr std::size_t kRow = 8 * 4;
    // Each length gets its own parser, so the stream is cut inside the headers, inside rows and
    // between them.
    for (std::size_t cut = 0; cut <= out.bytes.size(); cut += 5) {
        SCOPED_TRACE(cut);
        ServerMessageParser p(8, 8);
        const auto got =
            parse_all(p, Bytes(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        // Below kHead the unsigned subtraction would wrap, hence the guard. For a cut of 85, (85 -
        // 16) / 32 gives 2 whole rows, and the 5 bytes left over must not show up.
        const std::size_t rows = cut < kHead ? 0 : (cut - kHead) / kRow;
        std::size_t seen = 0;
        for (const ServerEvent& e : got.events) {
            // Throws on any other event, so an error raised for a cut stream fails the test as
            // well.
            const auto& band = std::get<RawRect>(e);
            EXPECT_EQ(band.y, seen);
            EXPECT_EQ(band.width, 8);
            EXPECT_TRUE(testing::same_rgb(
                band.pixels, Bytes(pic.begin() + static_cast<std::ptrdiff_t>(seen * kRow),
                                   pic.begin() + static_cast<std::ptrdiff_t>((seen + band.height) * kRow))));
            seen += band.height;
        }
        // Checks both sides: no whole row is held back, and no partial row is handed on.
        EXPECT_EQ(seen, rows);
    }
}

}  // namespace
}  // namespace quorv::vnc::rfb
