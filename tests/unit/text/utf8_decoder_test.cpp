/*
 * Checks the decoder that turns byte chunks into text and carries a character cut off at a chunk's
 * end over to the next call in `pending`. A parameterized table covers single calls, with the
 * bytes held before and after. Two stream tests then feed one text in pieces through the same
 * `pending` and expect the text back unchanged.
 */
#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace quorv::text {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A `std::string`, so that the table can join it to literals with `+`.
const std::string kFFFD = "\xEF\xBF\xBD";

struct ChunkCase {
    // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    Bytes pending;
    Bytes chunk;
    std::string text;
    Bytes pending_after;
};

class DecodeChunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(DecodeChunk, TextAndPendingBytes) {
    const auto& c = GetParam();
    // The decoder changes `pending` in place and the parameter is const, so it works on a copy.
    Bytes pending = c.pending;
    EXPECT_EQ(decode_utf8_chunk(pending, c.chunk), c.text);
    EXPECT_EQ(pending, c.pending_after);
}

// An incomplete tail is held back only when the chunk has no error: 41 E2 keeps E2, but 41 FF E2
// 82 gives two replacements and keeps nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeChunk,
    ::testing::Values(
        ChunkCase{"EmptyChunkEmptyPending", {}, {}, "", {}},
        ChunkCase{"EmptyChunkKeepsPending", {0xE2, 0x82}, {}, "", {0xE2, 0x82}},
        ChunkCase{"PlainAscii", {}, {'h', 'i'}, "hi", {}},
        ChunkCase{"EuroFirstPart", {}, {0xE2, 0x82}, "", {0xE2, 0x82}},
        ChunkCase{"EuroCompleted", {0xE2, 0x82}, {0xAC}, "\xE2\x82\xAC", {}},
        ChunkCase{"FourByteAcrossChunks", {0xF0, 0x9F}, {0x98, 0x80, 'x'}, "\xF0\x9F\x98\x80x", {}},
        ChunkCase{"InvalidByteThenLetter", {}, {0xFF, 0x41}, kFFFD + "A", {}},
        ChunkCase{
            "InvalidThenIncompleteTailReplacesBoth", {}, {0x41, 0xFF, 0xE2, 0x82}, "A" + kFFFD + kFFFD, {}},
        ChunkCase{"LetterThenIncompleteTail", {}, {0x41, 0xE2}, "A", {0xE2}},
        ChunkCase{"ThreeBytePendingWithFourByteLead", {}, {'a', 0xF4, 0x8F, 0xBF}, "a", {0xF4, 0x8F, 0xBF}},
        // Surrogates, overlongs and code points above U+10FFFF: each maximal subpart is one U+FFFD.
        ChunkCase{"SurrogateEdA080", {}, {0xED, 0xA0, 0x80}, kFFFD + kFFFD + kFFFD, {}},
        ChunkCase{"OverlongC080", {}, {0xC0, 0x80}, kFFFD + kFFFD, {}},
        ChunkCase{"AboveMaxF4908080", {}, {0xF4, 0x90, 0x80, 0x80}, kFFFD + kFFFD + kFFFD + kFFFD, {}},
        ChunkCase{"OverlongE08080", {}, {0xE0, 0x80, 0x80}, kFFFD + kFFFD + kFFFD, {}},
        // A valid prefix cut short by a wrong byte is one replacement for the whole prefix.
        ChunkCase{"TruncatedThreeByteInTheMiddle", {}, {0xE2, 0x82, 'A'}, kFFFD + "A", {}},
        ChunkCase{"TruncatedFourByteInTheMiddle", {}, {0xF0, 0x9F, 0x98, 'A'}, kFFFD + "A", {}},
        ChunkCase{"LoneContinuationBytes", {}, {0x80, 0xBF}, kFFFD + kFFFD, {}},
        ChunkCase{"PendingThenInvalid", {0xE2}, {0x41}, kFFFD + "A", {}}),
    [](const auto& info) { return info.param.name; });

TEST(DecodeChunkStream, ByteByByteDeliveryRebuildsTheText) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    Bytes pending;
    std::string out;
    for (char c : text) {
        std::uint8_t b = static_cast<std::uint8_t>(c);
        out += decode_utf8_chunk(pending, std::span<const std::uint8_t>(&b, 1));
        // A character has at most four bytes, so an incomplete one has at most three.
        EXPECT_LE(pending.size(), 3u);
    }
    EXPECT_EQ(out, text);
    EXPECT_TRUE(pending.empty());
}

// Text split into two chunks anywhere, the split falling anywhere in the sixteen-byte steps of the
// check: the first chunk keeps exactly the cut character's start, and both rebuild the text.
TEST(DecodeChunkStream, EverySplitOfLongerTextRebuildsIt) {
    std::string text;
    // One round is 19 bytes, so the six rounds start at offsets 0, 3, 6, 9, 12 and 15 of a
    // sixteen-byte step.
    for (int i = 0; i < 6; ++i) text += "abc \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 line\n";
    const Bytes bytes(text.begin(), text.end());
    // Both ends are included, so either chunk may be empty.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        Bytes pending;
        const std::string first = decode_utf8_chunk(pending, std::span(bytes).first(cut));
        // No byte is lost or replaced: a cut at 8 falls inside the euro sign, giving 6 bytes of
        // text and 2 pending.
        EXPECT_EQ(first.size() + pending.size(), cut) << cut;
        const std::string second = decode_utf8_chunk(pending, std::span(bytes).subspan(cut));
        EXPECT_EQ(first + second, text) << cut;
        EXPECT_TRUE(pending.empty()) << cut;
    }
}

}  // namespace
}  // namespace quorv::text
