// The parser with a row sink: every pixel rectangle's rows go to the sink in the server's order (a
// RowsWritten event for each band, no RawRect), painting the same picture as the RawRect events of a
// parser without one; raw rows are the received bytes themselves, not a copy of them.
#include "parse_helper.hpp"
#include "rfb_test_codec.hpp"
#include "vnc/rfb/parser.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace quorv::vnc::rfb {
namespace {

using testing::Deflater;
using testing::Out;
using testing::parse_all;
using testing::TileKind;

// Neither side is a multiple of 16 or 64, so TRLE and ZRLE also produce cut tiles: 70 is 64 + 6
// and 130 is 2 * 64 + 2.
constexpr std::uint16_t kW = 70;
constexpr std::uint16_t kH = 130;

// An RGBX desktop that starts as zeros, so an area painted on one canvas but not on the other
// shows up when they are compared. The fourth byte is compared too, which is why three-byte rows
// get 255 there, the value the test pictures use.
struct Canvas {
    Bytes pixels = Bytes(std::size_t{kW} * kH * 4, 0);
    void paint(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, ByteView rows,
               RowPixels kind = RowPixels::rgbx) {
        const std::size_t size = kind == RowPixels::rgb ? 3 : 4;
        // Checked before the copy, which would otherwise read past the rows. A failure leaves only
        // this function; the calling test goes on.
        ASSERT_EQ(rows.size(), std::size_t{w} * h * size);
        for (std::size_t r = 0; r < h; ++r)
            for (std::size_t c = 0; c < w; ++c) {
                // The painted area must lie inside the desktop. For a rectangle at (3, 4), the
                // first pixel lands at (4 * 70 + 3) * 4 = 1132.
                std::uint8_t* out = pixels.data() + ((y + r) * kW + x + c) * 4;
                std::memcpy(out, rows.data() + (r * w + c) * size, size);
                if (kind == RowPixels::rgb) out[3] = 255;
            }
    }
};

std::string area(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

struct SinkCase {
    const char* name;
    std::function<Bytes()> stream;  // one update of pixel rectangles on a kW x kH desktop
};

// In the raw and Tight streams a small second rectangle lies over the first, so painting them in
// the wrong order changes the picture. The TRLE picture has 5 colours because packed tiles take at
// most 16.
std::vector<SinkCase> sink_cases() {
    return {
        {"raw",
         [] {
             Out out;
             out.update(2).rect(0, 0, kW, kH, encoding::raw).raw(testing::picture(kW, kH, 200));
             out.rect(5, 7, 20, 9, encoding::raw).raw(testing::picture(20, 9, 3, 9));
             return out.bytes;
         }},
        {"tight fill then basic",
         [] {
             // Created inside the function, so the compressed data starts a new zlib stream, as a
             // new parser expects.
             Deflater s0;
             const Bytes data = s0.chunk(testing::rgb_of(testing::picture(40, 30, 200)));
             Out out;
             // Control byte 0x80 is a fill, followed by its one colour. The 0x00 of the next
             // rectangle means zlib stream 0 without a filter, followed by the compressed length.
             out.update(2).rect(0, 0, kW, kH, encoding::tight).u8(0x80).u8(9).u8(8).u8(7);
             out.rect(3, 4, 40, 30, encoding::tight).u8(0x00).compact(data.size()).raw(data);
             return out.bytes;
         }},
        {"zrle",
         [] {
             Deflater z;
             Out out;
             out.update(1)
                 .rect(0, 0, kW, kH, encoding::zrle)
                 .raw(testing::zrle_rect(z, testing::picture(kW, kH, 200), kW, kH, TileKind::raw));
             return out.bytes;
         }},
        {"trle",
         [] {
             Out out;
             out.update(1)
                 .rect(0, 0, kW, kH, encoding::trle)
                 .raw(testing::trle_rect(testing::picture(kW, kH, 5), kW, kH, TileKind::packed));
             return out.bytes;
         }},
    };
}

class RowSinkCases : public ::testing::TestWithParam<SinkCase> {};

TEST_P(RowSinkCases, RowsGoToTheSinkAndPaintTheSamePicture) {
    const Bytes stream = GetParam().stream();
    // First the whole stream at once, then 5 more bytes at a time, which cuts through the 12-byte
    // rectangle headers and the pixels.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{5}}) {
        SCOPED_TRACE(chunk);
        ServerMessageParser plain(kW, kH);
        Canvas expected;
        std::vector<std::string> plain_areas;
        for (const ServerEvent& e : parse_all(plain, stream, chunk).events) {
            // std::get throws on any other event, so a parse error fails the test here.
            const auto& raw = std::get<RawRect>(e);
            expected.paint(raw.x, raw.y, raw.width, raw.height, raw.pixels);
            plain_areas.push_back(area(raw.x, raw.y, raw.width, raw.height));
        }
        ASSERT_FALSE(plain_areas.empty());

        ServerMessageParser sunk(kW, kH);
        Canvas painted;
        std::vector<std::string> sink_areas;
        sunk.set_row_sink([&](std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                              ByteView rows, RowPixels kind) {
            painted.paint(x, y, w, h, rows, kind);
            sink_areas.push_back(area(x, y, w, h));
        });
        const auto got = parse_all(sunk, stream, chunk);
        std::vector<std::string> event_areas;
        for (const ServerEvent& e : got.events) {
            ASSERT_TRUE(std::holds_alternative<RowsWritten>(e)) << "event " << e.index();
            const auto& w = std::get<RowsWritten>(e);
            event_areas.push_back(area(w.x, w.y, w.width, w.height));
        }
        // The area lists fix the number and order of the bands; the picture alone would not reveal
        // a band delivered twice.
        EXPECT_EQ(sink_areas, plain_areas);
        EXPECT_EQ(event_areas, plain_areas);
        EXPECT_TRUE(painted.pixels == expected.pixels);
        EXPECT_EQ(got.left, 0U);
    }
}

// Test names may not contain spaces, so "tight fill then basic" runs as tight_fill_then_basic.
INSTANTIATE_TEST_SUITE_P(RfbParser, RowSinkCases, ::testing::ValuesIn(sink_cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

// The rows of a raw rectangle reach the sink as the received bytes themselves.
TEST(RfbParser, RawRowsReachTheSinkWithoutACopy) {
    Out out;
    out.update(1).rect(0, 0, kW, kH, encoding::raw).raw(testing::picture(kW, kH, 200));
    // A reference, not a copy: the pointer checks below hold only for the very buffer that
    // parse_all shows to the parser.
    const Bytes& stream = out.bytes;
    ServerMessageParser p(kW, kH);
    std::size_t rows_seen = 0;
    p.set_row_sink(
        [&](std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t h, ByteView rows, RowPixels) {
            EXPECT_GE(rows.data(), stream.data());
            EXPECT_LE(rows.data() + rows.size(), stream.data() + stream.size());
            rows_seen += h;
        });
    // A row is 280 bytes, so steps of 1000 bytes cut through rows. The heights must still add up
    // to 130.
    const auto got = parse_all(p, stream, 1000);
    EXPECT_EQ(rows_seen, kH);
    EXPECT_EQ(got.left, 0U);
}

// A Tight rectangle without a filter reaches the sink as the server's three-byte pixels, a
// palette or gradient one as four-byte pixels.
TEST(RfbParser, TightRowsReachTheSinkInTheServersPixels) {
    const Bytes pic = testing::picture(40, 30, 200);
    Deflater s0;
    const Bytes data = s0.chunk(testing::rgb_of(pic));
    Out out;
    out.update(1).rect(3, 4, 40, 30, encoding::tight).u8(0x00).compact(data.size()).raw(data);
    ServerMessageParser p(kW, kH);
    std::vector<RowPixels> kinds;
    Canvas painted;
    p.set_row_sink([&](std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, ByteView rows,
                       RowPixels kind) {
        kinds.push_back(kind);
        painted.paint(x, y, w, h, rows, kind);
    });
    const auto got = parse_all(p, out.bytes);
    // One entry means that the rectangle also arrives in a single sink call.
    EXPECT_EQ(kinds, std::vector<RowPixels>{RowPixels::rgb});
    Canvas expected;
    // The expected side is painted from the four-byte picture, so this also checks that the
    // three-byte rows kept their red, green, blue order.
    expected.paint(3, 4, 40, 30, pic);
    EXPECT_TRUE(painted.pixels == expected.pixels);
    EXPECT_EQ(got.left, 0U);
}

}  // namespace
}  // namespace quorv::vnc::rfb
