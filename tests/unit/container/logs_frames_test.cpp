// The 8-byte frame decoder: frames split at every byte offset, payload parts for frames longer than
// the piece limit, a 20 MiB stream in bounded memory, malformed and cut-off headers, and the choice
// between framed and raw bodies.
#include "container/logs_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv::container {
namespace {

// Builds streams in the engine's frame format and checks what FrameDecoder gives back, however the
// bytes were divided. Three helpers share the work: this one writes a frame, decode pushes the
// reads and takes each piece before the next push, and joined puts the parts of one frame together
// again. The decoder holds its place in the stream between pushes, so the tests start a new one
// for each stream and call finish only after the last bytes. The last test needs no stream: it
// picks the framing from the content type and the terminal flag.
std::string frame(int lane, std::string_view payload) {
    std::string out(8, '\0');
    out[0] = static_cast<char>(lane);
    const auto n = static_cast<std::uint32_t>(payload.size());
    // The length is written with its highest byte first: 300 becomes 00 00 01 2c, and 5 MiB
    // becomes 00 50 00 00.
    out[4] = static_cast<char>(n >> 24);
    out[5] = static_cast<char>(n >> 16);
    out[6] = static_cast<char>(n >> 8);
    out[7] = static_cast<char>(n);
    out += payload;
    return out;
}

// Holds a copy of the payload, so pieces can be compared after the decoder has moved on. The
// defaulted comparison includes frame_end, so a missing end of frame fails a test too.
struct Seen {
    LogLane lane;
    std::string bytes;
    bool frame_end;
    bool operator==(const Seen&) const = default;
};

// Pushes `stream` in the given pieces and takes every payload piece; the error text when one came.
std::vector<Seen> decode(FrameDecoder& decoder, const std::vector<std::string_view>& reads,
                         std::string* error) {
    std::vector<Seen> seen;
    for (const auto read : reads) {
        // The decoder is emptied after each push; otherwise unread bytes would pile up in it and
        // the memory checks would mean little.
        decoder.push(read);
        for (;;) {
            auto piece = decoder.next();
            // The pieces before the error are still returned. On success the error text is left
            // untouched, so callers start with an empty one and compare it.
            if (!piece.ok()) {
                *error = piece.message();
                return seen;
            }
            // No piece is not the end of the stream, only a need for more bytes.
            if (!*piece) break;
            seen.push_back({(*piece)->lane, std::string((*piece)->bytes), (*piece)->frame_end});
        }
    }
    return seen;
}

// Joins the parts of each frame, so split reads can be compared with whole ones.
std::vector<Seen> joined(const std::vector<Seen>& parts) {
    std::vector<Seen> out;
    // True while the last frame in out still lacks its final part.
    bool open = false;
    for (const auto& part : parts) {
        if (open) {
            out.back().bytes += part.bytes;
            // The joined frame takes the flag of its latest part, so it counts as ended only if
            // its final part arrived.
            out.back().frame_end = part.frame_end;
        } else {
            out.push_back(part);
        }
        open = !part.frame_end;
    }
    return out;
}

TEST(FrameDecoder, GivesEachFrameWithItsLaneWhenTheStreamIsSplitAtAnyOffset) {
    // Six frames give five pieces: the one with an empty payload yields nothing but must not upset
    // the frame after it.
    const std::string stream = frame(1, "line1\n") + frame(2, "oops\n") + frame(1, "") + frame(0, "in") +
                               frame(1, std::string(300, 'x')) + frame(2, "z");
    const std::vector<Seen> expected{{LogLane::stdout_lane, "line1\n", true},
                                     {LogLane::stderr_lane, "oops\n", true},
                                     {LogLane::stdin_lane, "in", true},
                                     {LogLane::stdout_lane, std::string(300, 'x'), true},
                                     {LogLane::stderr_lane, "z", true}};
    // The stream is 362 bytes long, 48 of headers and 314 of payload. The first cut visits every
    // offset from 0 to 362 and the second moves on in steps of 7, so headers and payloads are both
    // cut. Equal cuts make the middle read empty, which must do no harm.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        for (std::size_t second = cut; second <= stream.size(); second += 7) {
            FrameDecoder decoder;
            std::string error;
            const std::string_view all(stream);
            const auto seen = decode(
                decoder, {all.substr(0, cut), all.substr(cut, second - cut), all.substr(second)}, &error);
            ASSERT_EQ(error, "") << cut << " " << second;
            // Joining first leaves open how a payload was divided; only lanes, bytes and frame
            // ends must agree.
            EXPECT_EQ(joined(seen), expected) << cut << " " << second;
            // After a whole stream nothing may be left over, wherever the cuts fell.
            EXPECT_TRUE(decoder.finish().ok()) << cut;
        }
    }
}

TEST(FrameDecoder, OneByteReadsGiveTheSameFrames) {
    const std::string stream = frame(1, "ab") + frame(2, "cde") + frame(1, std::string(40, 'q'));
    // The small limit of 16 bytes forces the 40-byte payload to be given in parts.
    FrameDecoder decoder(16);
    std::vector<std::string_view> reads;
    for (std::size_t i = 0; i < stream.size(); ++i) reads.push_back(std::string_view(stream).substr(i, 1));
    std::string error;
    // The result is compared without joining: although bytes come one by one, "ab" and "cde" are
    // whole pieces. The decoder therefore gathers payload until the frame or the limit is full.
    const auto seen = decode(decoder, reads, &error);
    EXPECT_EQ(error, "");
    // A 40-byte payload under a 16-byte limit comes in parts of 16, 16 and 8.
    const std::vector<Seen> expected{{LogLane::stdout_lane, "ab", true},
                                     {LogLane::stderr_lane, "cde", true},
                                     {LogLane::stdout_lane, std::string(16, 'q'), false},
                                     {LogLane::stdout_lane, std::string(16, 'q'), false},
                                     {LogLane::stdout_lane, std::string(8, 'q'), true}};
    EXPECT_EQ(seen, expected);
    // The bound is one full piece and one header, 16 + 8 = 24 bytes.
    EXPECT_LE(decoder.buffered(), 16U + 8U);
}

TEST(FrameDecoder, ATwentyMebibyteStreamPassesInBoundedMemory) {
    // Frames of every size from 0 to 70000 bytes and one of 5 MiB, read in 64 KiB pieces.
    std::string stream;
    std::uint64_t payload_total = 0;
    // Each size is worked out from the last, so every run has the same stream: 0, 13, 104, 741,
    // 5200, 36413 and so on. Even sizes go to stdout and odd ones to stderr.
    for (std::size_t n = 0; stream.size() < 15 * 1024 * 1024; n = (n * 7 + 13) % 70000) {
        stream += frame(n % 2 == 0 ? 1 : 2, std::string(n, static_cast<char>('a' + n % 26)));
        payload_total += n;
    }
    stream += frame(1, std::string(5 * 1024 * 1024, 'L'));
    payload_total += 5 * 1024 * 1024;
    // The loop stops at 15 MiB or a little above, and the large frame adds 5 MiB and its header.
    ASSERT_GE(stream.size(), 20U * 1024 * 1024);

    // The 5 MiB frame is 20 times this limit, so it cannot come as one piece and must not be
    // gathered whole.
    constexpr std::size_t kLimit = 256 * 1024;
    FrameDecoder decoder(kLimit);
    std::uint64_t seen_total = 0;
    std::size_t most_buffered = 0;
    bool lanes_ok = true;
    // The last read may be shorter; substr stops at the end of the stream.
    for (std::size_t at = 0; at < stream.size(); at += 65536) {
        decoder.push(std::string_view(stream).substr(at, 65536));
        for (;;) {
            auto piece = decoder.next();
            ASSERT_TRUE(piece.ok()) << piece.message();
            if (!*piece) break;
            ASSERT_LE((*piece)->bytes.size(), kLimit);
            lanes_ok = lanes_ok &&
                       ((*piece)->lane == LogLane::stdout_lane || (*piece)->lane == LogLane::stderr_lane);
            seen_total += (*piece)->bytes.size();
            // The peak is taken after each piece, while the rest of the read may still be waiting.
            most_buffered = std::max(most_buffered, decoder.buffered());
        }
    }
    EXPECT_TRUE(decoder.finish().ok());
    EXPECT_TRUE(lanes_ok);
    // Equal totals show that no payload byte was lost or counted twice when frames were divided.
    EXPECT_EQ(seen_total, payload_total);
    EXPECT_LE(most_buffered, kLimit + 8);
}

TEST(FrameDecoder, RefusesMalformedHeadersAndKeepsRefusing) {
    struct Case {
        std::string stream;
        std::string error;
    };
    // The lengths 9 and 8 are given because the headers hold zero bytes, at which a plain literal
    // would end. A header is refused for an unknown lane such as 04 or ff, or when one of the next
    // three bytes is not zero. The message shows the first four bytes of the bad header, so in the
    // last case it is that of the second frame.
    const std::vector<Case> cases{
        {std::string("\x04\0\0\0\0\0\0\x01x", 9), "(bytes 04 00 00 00)"},
        {std::string("\x01\x01\0\0\0\0\0\x01x", 9), "(bytes 01 01 00 00)"},
        {std::string("\x02\0\0\xff\0\0\0\x01x", 9), "(bytes 02 00 00 ff)"},
        {"line1\nline2\n", "(bytes 6c 69 6e 65)"},  // a raw body read as frames
        {frame(1, "fine") + std::string("\xff\0\0\0\0\0\0\0", 8), "(bytes ff 00 00 00)"},
    };
    for (const auto& c : cases) {
        FrameDecoder decoder;
        std::string error;
        decode(decoder, {c.stream}, &error);
        EXPECT_EQ(error, "The log stream holds a malformed frame header " + c.error) << c.stream;
        // A bad header leaves no way to tell where the next frame begins, so the error stays: next
        // and finish fail again without new bytes.
        EXPECT_FALSE(decoder.next().ok());
        EXPECT_FALSE(decoder.finish().ok());
    }
}

TEST(FrameDecoder, AStreamEndingInsideAFrameIsReported) {
    struct Case {
        std::string stream;
        std::string error;
    };
    // Of the 14 bytes of the abcdef frame 11 are kept, 8 of header and 3 of payload, so 3 are
    // missing. The last case ends right after a complete header, which still promises 2 bytes.
    const std::vector<Case> cases{
        {frame(1, "ok") + std::string("\x01\0\0", 3),
         "The log stream ended inside a frame header (3 of 8 bytes)"},
        {frame(1, "abcdef").substr(0, 11), "The log stream ended inside a frame (3 payload bytes missing)"},
        {frame(2, "ab").substr(0, 8), "The log stream ended inside a frame (2 payload bytes missing)"},
    };
    for (const auto& c : cases) {
        FrameDecoder decoder;
        std::string error;
        decode(decoder, {c.stream}, &error);
        // Being cut short is no error while reading, since more bytes could follow; only finish
        // can tell.
        EXPECT_EQ(error, "");
        const auto done = decoder.finish();
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.message(), c.error);
    }
    FrameDecoder empty;
    // A stream without any bytes ends between frames and is a valid, empty log.
    EXPECT_TRUE(empty.finish().ok());
}

TEST(FrameDecoder, CarriesTheEnginesOwnErrorLane) {
    FrameDecoder decoder;
    std::string error;
    // Lane 3 is an ordinary piece at this level, and it is LogTextReader that turns it into an
    // error. The stream built here ends with this statement, so the comparison below relies on the
    // copies in Seen.
    const auto seen = decode(decoder, {frame(1, "a") + frame(3, "log read failed")}, &error);
    const std::vector<Seen> expected{{LogLane::stdout_lane, "a", true},
                                     {LogLane::system, "log read failed", true}};
    EXPECT_EQ(seen, expected);
}

TEST(LogFraming, ContentTypeDecidesElseTheContainersTerminal) {
    struct Case {
        std::optional<std::string> content_type;
        bool tty;
        LogFraming framing;
    };
    // A known content type wins over the terminal flag, as the first two cases show with flags
    // that say the opposite. Letter case, blanks around the type and parameters after the
    // semicolon do not matter. An absent, empty or unknown type leaves the choice to the flag: raw
    // with a terminal, framed without one.
    const std::vector<Case> cases{
        {"application/octet-stream", true, LogFraming::framed},  // Podman without a terminal
        {"text/plain; charset=utf-8", false, LogFraming::raw},   // Podman with one
        {"application/vnd.docker.multiplexed-stream", true, LogFraming::framed},
        {"application/vnd.docker.raw-stream", false, LogFraming::raw},
        {" Text/Plain ;charset=utf-8", false, LogFraming::raw},
        {std::nullopt, false, LogFraming::framed},  // Docker 20.10 names none
        {std::nullopt, true, LogFraming::raw},
        {"application/json", true, LogFraming::raw},
        {"", false, LogFraming::framed},
    };
    for (const auto& c : cases) {
        // The fallback text is only for the failure message, so that a case without a content type
        // can be told from one with an empty type.
        EXPECT_EQ(choose_log_framing(c.content_type, c.tty), c.framing) << c.content_type.value_or("(none)");
    }
}

}  // namespace
}  // namespace quorv::container
