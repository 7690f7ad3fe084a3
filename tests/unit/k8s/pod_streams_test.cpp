// The pieces of pod streams: log lines cut from a body, the channel messages, the exec WebSocket's
// frames and channels (messages of the channel byte alone, a split Status, pings, faults), and the
// last lines of a file shown once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k8s/exec_channels.hpp"
#include "k8s/file_text.hpp"
#include "k8s/pod_log.hpp"
#include "text/line_endings.hpp"

namespace quorv::k8s {
namespace {

std::string frame(std::uint8_t first, std::string payload) {
    std::string out(1, static_cast<char>(first));
    out.push_back(static_cast<char>(payload.size()));
    return out + payload;
}

TEST(PodLog, LinesLoseTheirEndingAndChunksTheirMarker) {
    LogLines lines;
    lines.push("one\ntwo\r\n\nthr");
    std::vector<std::string> got;
    for (;;) {
        auto line = lines.next();
        ASSERT_TRUE(line.ok());
        if (!*line) break;
        got.push_back(**line);
    }
    lines.push("ee\x01x");
    auto rest = lines.finish();
    ASSERT_TRUE(rest.ok());
    got.push_back(**rest);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "", "three\x01x"}));
    EXPECT_EQ(log_chunk(got[3]), "threex\r\n");
    EXPECT_EQ(log_chunk(""), "\r\n");
    EXPECT_EQ(error_notice("gone (404)"), "\r\n\x01gone (404)\r\n");
    LogLines bad;
    bad.push("caf\xC3\n");
    EXPECT_EQ(bad.next().message(), "stream did not contain valid UTF-8");
}

// A line without an end in sight comes in marked pieces of at most kMaxLogLine bytes, never cut
// inside a UTF-8 sequence, and nothing of it is lost; what is held stays within one piece.
TEST(PodLog, AnEndlessLineComesInMarkedPieces) {
    LogLines lines;
    // "é" straddles the first cut: its first byte is the last one a piece may hold.
    const std::string line =
        std::string(kMaxLogLine - 1, 'a') + "\xC3\xA9" + std::string(kMaxLogLine + 5, 'b');
    std::vector<std::string> got;
    for (std::size_t at = 0; at < line.size(); at += 64 * 1024) {
        lines.push(std::string_view(line).substr(at, 64 * 1024));
        for (;;) {
            auto piece = lines.next();
            ASSERT_TRUE(piece.ok()) << piece.message();
            if (!*piece) break;
            got.push_back(**piece);
        }
    }
    lines.push("\r\nnext\n");
    for (;;) {
        auto piece = lines.next();
        ASSERT_TRUE(piece.ok()) << piece.message();
        if (!*piece) break;
        got.push_back(**piece);
    }
    ASSERT_EQ(got.size(), 4U);
    const std::string mark(kLineCutMark);
    EXPECT_EQ(got[0], std::string(kMaxLogLine - 1, 'a') + mark);
    EXPECT_EQ(got[1], "\xC3\xA9" + std::string(kMaxLogLine - 2, 'b') + mark);
    EXPECT_EQ(got[2], std::string(7, 'b'));
    EXPECT_EQ(got[3], "next");
}

// A line of the longest length is one line whether its CR LF comes in one read or the CR comes
// in one and the LF in the next (never cut as an endless line and followed by an empty one).
TEST(PodLog, ALongestLineIsWholeHoweverItsCrLfArrives) {
    const std::string line(kMaxLogLine, 'a');
    for (const std::size_t split : {line.size() + 1, line.size() + 2}) {
        const std::string body = line + "\r\nnext\n";
        LogLines lines;
        std::vector<std::string> got;
        for (const std::string_view part :
             {std::string_view(body).substr(0, split), std::string_view(body).substr(split)}) {
            lines.push(part);
            for (;;) {
                auto next = lines.next();
                ASSERT_TRUE(next.ok()) << next.message();
                if (!*next) break;
                got.push_back(**next);
            }
        }
        ASSERT_EQ(got.size(), 2U) << "split at " << split;
        EXPECT_EQ(got[0], line);
        EXPECT_EQ(got[1], "next");
    }
}

TEST(ExecChannels, ChannelsStatusPingsAndFaults) {
    ExecChannels channels;
    channels.push(frame(0x82, "\x01") + frame(0x82, "\x02") + frame(0x82, "\x01out") +
                  frame(0x02,
                        "\x02"
                        "e") +
                  frame(0x80, "rr") + frame(0x89, "hi") + frame(0x02, "\x03{\"status\":") +
                  frame(0x80, "\"Failure\"}") + frame(0x82, std::string("\x04{}")) + frame(0x88, ""));
    std::vector<std::string> got;
    for (;;) {
        auto event = channels.next();
        ASSERT_TRUE(event.ok()) << event.message();
        if (!*event) break;
        got.push_back(std::to_string(static_cast<int>((*event)->kind)) + ":" +
                      std::to_string((*event)->channel) + ":" + (*event)->data);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"0:1:out", "0:2:e", "0:2:rr", "2:0:hi",
                                             "1:3:{\"status\":\"Failure\"}", "3:0:"}));
    const std::vector<std::string> faults = {frame(0x92, "\x01"), std::string("\x82\x81\0\0\0\0\x01", 7),
                                             frame(0x00, "\x01"), frame(0x09, ""),
                                             std::string("\x82\x7f\x01\0\0\0\0\0\0\0", 10)};
    for (const std::string& bytes : faults) {
        ExecChannels reader;
        reader.push(bytes);
        auto event = reader.next();
        ASSERT_FALSE(event.ok()) << static_cast<int>(static_cast<unsigned char>(bytes[0]));
        EXPECT_TRUE(event.message().starts_with("The API server sent a WebSocket frame")) << event.message();
    }
}

TEST(PodFiles, LastLinesAndLineEndings) {
    struct Case {
        std::string text;
        std::uint32_t count;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a\nb\nc\n", 2, "b\nc\n"},
        {"a\nb\nc", 5, "a\nb\nc\n"},
        {"a\nb\n\n\n", 1, "b\n"},
        {"\n\na", 3, "a\n"},
        {"", 3, ""},
        {"a\nb", 0, ""},
        {"a\r\nb\r\n", 1, "b\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(last_lines(c.text, c.count), c.out) << c.text;
    EXPECT_EQ(text::to_crlf("a\nb\r\n"), "a\r\nb\r\r\n");
    EXPECT_EQ(file_line_count(std::nullopt), 500U);
    EXPECT_EQ(file_line_count(200000), 100000U);
    EXPECT_EQ(file_line_count(0), 0U);
}

}  // namespace
}  // namespace quorv::k8s
