/*
 * Feeds raw byte chunks to a decoder and compares the UTF-8 text that comes out of each call. An
 * incomplete character at a chunk's end is carried per lane into the next decode, until finish
 * flushes it; per-chunk mode carries nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/decoder.hpp"

namespace quorv::stream {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ChunkDecoder, ACharacterSplitBetweenChunksComesOutWholeInTheSecondPiece) {
    ChunkDecoder decoder;
    // "€" is E2 82 AC.
    EXPECT_EQ(decoder.decode(bytes("a\xE2\x82")), "a");
    // The literal is in two parts because b is a hex digit and would otherwise be read into the
    // \xAC escape.
    EXPECT_EQ(decoder.decode(bytes("\xAC"
                                   "b")),
              "\xE2\x82\xAC"
              "b");
    EXPECT_EQ(decoder.finish(), "");
}

TEST(ChunkDecoder, LanesKeepTheirOwnCarry) {
    ChunkDecoder decoder(2);
    EXPECT_EQ(decoder.decode(bytes("\xF0\x9F"), 0), "");
    EXPECT_EQ(decoder.decode(bytes("err\xC3"), 1), "err");
    EXPECT_EQ(decoder.decode(bytes("\x98\x80"), 0), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decoder.decode(bytes("\xA9"), 1), "\xC3\xA9");
}

TEST(ChunkDecoder, InvalidBytesAndAnUnfinishedEndBecomeReplacementCharacters) {
    ChunkDecoder decoder;
    EXPECT_EQ(decoder.decode(bytes("x\xFFy")), "x" + kFffd + "y");
    EXPECT_EQ(decoder.decode(bytes("z\xE2\x82")), "z");
    // The two pending bytes E2 82 give one replacement character, and flushing empties the carry.
    EXPECT_EQ(decoder.finish(), kFffd);
    EXPECT_EQ(decoder.finish(), "");
}

TEST(ChunkDecoder, PerChunkModeReplacesASplitCharacterAtOnce) {
    ChunkDecoder decoder(1, DecodeMode::PerChunk);
    EXPECT_EQ(decoder.decode(bytes("a\xE2\x82")), "a" + kFffd);
    EXPECT_EQ(decoder.decode(bytes("\xAC")), kFffd);
    EXPECT_EQ(decoder.finish(), "");
}

}  // namespace
}  // namespace quorv::stream
