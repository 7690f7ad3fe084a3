/*
 * Checks the messages exchanged with the page: incoming invoke, cancel and ack texts are parsed,
 * and outgoing resolve, reject, event and channel frames are built. The parsers get accepted and
 * refused texts, since a refusal is as much part of the protocol as a result. The builders splice
 * ready-made JSON text into a frame, so their output is compared byte for byte, and much of it is
 * parsed again to show that it is still JSON. frame_call_id stands beside parse_invoke and finds
 * the call's id even in texts which that parser refuses.
 */
#include "shell/frames.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <string>
#include <vector>

namespace quorv::shell {
namespace {

TEST(InvokeFrame, ReadsIdCommandAndArguments) {
    auto frame =
        parse_invoke(R"({"t":"invoke","id":7,"cmd":"session_list","args":{"a":1,"ch":{"__channel":3}}})");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->id, 7);
    EXPECT_EQ(frame->cmd, "session_list");
    EXPECT_EQ(frame->args.at("a").as_int64(), 1);
    auto bare = parse_invoke(R"({"t":"invoke","id":1,"cmd":"x"})");
    ASSERT_TRUE(bare);
    // A call without args reads as one with an empty object; an explicit null, below, is accepted
    // as well.
    EXPECT_TRUE(bare->args.empty());
    EXPECT_TRUE(parse_invoke(R"({"t":"invoke","id":2,"cmd":"x","args":null})"));
}

TEST(InvokeFrame, RefusesEverythingElse) {
    // Syntax errors, missing members and wrong types all give the same sentence. The last id is
    // 2^64 - 1: a valid JSON integer, but too large for the signed 64-bit id.
    for (const char* text :
         {"", "not json", "[]", R"({"t":"resolve","id":1,"cmd":"x"})", R"({"id":1,"cmd":"x"})",
          R"({"t":"invoke","cmd":"x"})", R"({"t":"invoke","id":"7","cmd":"x"})",
          R"({"t":"invoke","id":1.5,"cmd":"x"})", R"({"t":"invoke","id":1,"cmd":3})",
          R"({"t":"invoke","id":1,"cmd":"x","args":[1]})",
          R"({"t":"invoke","id":18446744073709551615,"cmd":"x"})"}) {
        auto frame = parse_invoke(text);
        ASSERT_FALSE(frame) << text;
        EXPECT_EQ(frame.message(), "The message is not a valid command call.");
    }
}

TEST(InvokeFrame, NestsFarDeeperThanTheArgumentReadersButNotWithoutEnd) {
    // Builds balanced empty arrays: a depth of 3 gives [[[]]].
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto frame = [](const std::string& value) {
        return R"({"t":"invoke","id":1,"cmd":"x","args":{"v":)" + value + "}}";
    };
    // The frame's own object and args already take two levels, so kFrameMaxDepth - 2 arrays reach
    // the limit exactly, while kFrameMaxDepth arrays go two levels past it.
    EXPECT_TRUE(parse_invoke(frame(nested(kFrameMaxDepth - 2))));
    auto deep = parse_invoke(frame(nested(kFrameMaxDepth)));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.message(), "The message is nested too deeply.");
    EXPECT_GE(kFrameMaxDepth, 256u) << "deeper than the argument readers' own limit of 128";
}

TEST(InvokeFrame, TheIdOfARefusedFrameIsFoundAtAnyDepth) {
    // Deep enough to overflow a thread's stack if the parser followed it level by level.
    const std::string deep = std::string(2000000, '[') + std::string(2000000, ']');
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {R"({"t":"invoke","id":7,"cmd":3})", 7},
        {R"({"id":8,"args":)" + deep + "}", 8},
        {R"({"args":)" + deep + R"(,"id":9})", 9},
        {R"({"args":"a\"]}\\","id" : -4 })", -4},
        {R"({"id":9,"cmd":"x)", 9},
        {R"({"id":18446744073709551615})", std::nullopt},
        {R"({"id":"7"})", std::nullopt},
        {R"({"a":{"id":5}})", std::nullopt},
        {R"([{"id":5}])", std::nullopt},
        {R"({"i\u0064":6})", 6},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    // Some texts are about four million characters long, so a failure prints just the first 40.
    for (const auto& [text, id] : cases) EXPECT_EQ(frame_call_id(text), id) << text.substr(0, 40);
}

TEST(OutgoingFrames, SpliceJsonTextAsItStands) {
    EXPECT_EQ(resolve_frame(7, R"({"a":[1,2]})"), R"({"t":"resolve","id":7,"value":{"a":[1,2]}})");
    // Empty result text has to become null; spliced in as it is, it would leave "value": with
    // nothing behind it.
    EXPECT_EQ(resolve_frame(8, ""), R"({"t":"resolve","id":8,"value":null})");
    EXPECT_EQ(reject_frame(-1, R"("No.")"), R"({"t":"reject","id":-1,"error":"No."})");
    EXPECT_EQ(event_frame("ssh-data-1", "null"), R"({"t":"event","event":"ssh-data-1","payload":null})");
    EXPECT_EQ(channel_end_frame(3, 2), R"({"t":"channel","channel":3,"index":2,"end":true})");
    // 4294967295 is the largest 32-bit index; printed as a signed number it would come out as -1.
    EXPECT_EQ(channel_frame(3, 4294967295u, "[1]"),
              R"({"t":"channel","channel":3,"index":4294967295,"payload":[1]})");
    for (const auto& text : {resolve_frame(1, "\"x\""), reject_frame(2, "{}"), event_frame("e", "1"),
                             channel_frame(1, 2, "true")}) {
        boost::system::error_code ec;
        (void)boost::json::parse(text, ec);
        EXPECT_FALSE(ec) << text;
    }
}

// Terminal text written straight into its event frame reads as the frame of the same text
// serialised by boost::json, byte for byte.
TEST(OutgoingFrames, ATextEventIsTheFrameOfItsJsonString) {
    std::string controls;
    // Appended one by one because the first of them is the zero byte, which would end a plain C
    // string. With 0x7f added, controls holds 33 characters.
    for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    controls += "\x7f";
    // The entries with a zero byte give an explicit length or count; "a\0b" passed without its 3
    // would be cut to "a".
    std::vector<std::string> texts = {
        "",
        "plain terminal line of ASCII text, longer than one word\r\n",
        "\"quoted\" and \\back\\slashed\\",
        controls,
        "\x1b[1;31mred\x1b[0m\ttab\bback\fform",
        "line separators \u2028 and \u2029 stay as they are",
        "four bytes: \U0001F642\U0001F680 \U00010348 \U0010FFFF",
        "replacement \uFFFD\uFFFD after Gr\u00FC\u00DFe",
        "\u65E5\u672C\u8A9E \u20AC42 \u2192 \u03BBx.x",
        std::string(1, '\0'),
        std::string("a\0b", 3),
        "</script><!-- / '",
    };
    // Each character that needs an escape at each offset of the blocks the escaper reads at once,
    // amid plain text and amid text of longer characters; and a long text of nothing but escapes.
    const std::string wide = "\xC3\xA9\xE2\x86\x92\xF0\x9F\x99\x82\x7f";
    for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\x00'}) {
        for (std::size_t at = 0; at < 100; ++at) {
            std::string text(100, 'x');
            text[at] = special;
            texts.push_back(text);
            // wide is 2 + 3 + 4 + 1 = 10 bytes long, so the loop stops at exactly 100 bytes and
            // each offset from 0 to 99 exists.
            std::string mixed;
            while (mixed.size() < 100) mixed += wide;
            // UTF-8 continuation bytes have the form 10xxxxxx. Offset 3 falls on the second byte
            // of the arrow, so place moves on to 5, where the next character starts. The text ends
            // in the single byte 0x7f, so the loop stops before running off the end.
            std::size_t place = at;  // never inside a character
            while ((mixed[place] & 0xC0) == 0x80) ++place;
            mixed.insert(place, 1, special);
            texts.push_back(mixed);
        }
    }
    std::string escapes;
    // Each round adds 33 + 2 = 35 characters, 315 in all.
    for (int i = 0; i < 9; ++i) escapes += controls + "\"\\";
    texts.push_back(escapes);
    for (const auto& text : texts) {
        const std::string expected = R"({"t":"event","event":"pty-data-3","payload":)" +
                                     boost::json::serialize(boost::json::string(text)) + "}";
        EXPECT_EQ(event_text_frame("pty-data-3", text), expected) << text;
        boost::system::error_code ec;
        const auto parsed = boost::json::parse(event_text_frame("pty-data-3", text), ec);
        ASSERT_FALSE(ec) << text;
        EXPECT_EQ(parsed.at("payload").as_string(), text);
    }
}

TEST(OutgoingFrames, BinaryChannelHeaderIsLittleEndian) {
    const std::uint8_t bytes[] = {0xde, 0xad};
    // The header is two 32-bit numbers, channel then index, each with its lowest byte first:
    // 0x01020304 becomes 04 03 02 01. The payload bytes follow unchanged, which makes 4 + 4 + 2 =
    // 10 bytes.
    auto frame = binary_channel_frame(0x01020304, 0xa0b0c0d0, bytes);
    const std::string expected("\x04\x03\x02\x01\xd0\xc0\xb0\xa0\xde\xad", 10);
    EXPECT_EQ(frame, expected);
    // An empty payload still yields the full eight-byte header.
    EXPECT_EQ(binary_channel_frame(1, 0, {}).size(), 8u);
}

TEST(CancelFrame, NamesTheCallAndNothingElseIsOne) {
    EXPECT_EQ(parse_cancel(R"({"t":"cancel","id":42})"), std::optional<std::int64_t>(42));
    EXPECT_EQ(parse_cancel(R"({"id":7,"t":"canc\u0065l"})"), std::optional<std::int64_t>(7));
    // A cancel frame has exactly the two members t and id, so even a harmless extra "x" makes it
    // something else.
    for (const char* text : {"", "cancel", R"({"t":"cancel"})", R"({"t":"cancel","id":"7"})",
                             R"({"t":"cancel","id":1.5})", R"({"t":"cancel","id":7,"x":1})",
                             R"({"t":"invoke","id":7,"cmd":"cancel","args":{}})", R"(["cancel",7])"})
        EXPECT_EQ(parse_cancel(text), std::nullopt) << text;
}

TEST(AckFrame, ReadsTheEventAndItsByteCount) {
    auto ack = parse_ack(R"({"t":"ack","event":"pty-data-7","bytes":4096})");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->event, "pty-data-7");
    EXPECT_EQ(ack->bytes, 4096u);
    // A count of zero is valid, and an event name may contain a colon, a slash and an underscore;
    // a space, as in "bad name" further down, is refused.
    auto reordered = parse_ack(R"({"bytes":0,"event":"ssh-data-a:b/c_d","t":"ack"})");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->bytes, 0u);
    // Escaped letters are the same JSON text: still an acknowledgement.
    for (const char* text : {R"({"t":"\u0061ck","event":"pty-data-7","bytes":3})",
                             R"({"t":"ac\u006B","event":"pty-data-7","bytes":3})",
                             R"({"t" : "ack" ,"event":"pty-data-7","bytes":3})"}) {
        auto escaped = parse_ack(text);
        ASSERT_TRUE(escaped) << text;
        EXPECT_EQ(escaped->bytes, 3u) << text;
    }
}

TEST(AckFrame, AChannelAcknowledgementNamesTheChannelByNumber) {
    struct Case {
        const char* text;
        std::uint32_t channel;
        std::uint64_t bytes;
    };
    // The third case holds the largest value of both fields, 2^32 - 1 for the channel and 2^64 - 1
    // for the bytes, so neither may pass through a narrower or signed type.
    const Case cases[] = {
        {R"({"t":"ack","channel":3,"bytes":4096})", 3, 4096},
        {R"({"bytes":0,"channel":0,"t":"ack"})", 0, 0},
        {R"({"t":"ack","channel":4294967295,"bytes":18446744073709551615})", 4294967295U,
         18446744073709551615ULL},
        {R"({"t":"\u0061ck","channel":9,"bytes":1})", 9, 1},
    };
    for (const Case& c : cases) {
        auto ack = parse_ack(c.text);
        ASSERT_TRUE(ack) << c.text;
        // This asks whether a channel is present, not whether it is non-zero: channel 0 is a valid
        // one and must pass.
        ASSERT_TRUE(ack->channel) << c.text;
        EXPECT_EQ(*ack->channel, c.channel) << c.text;
        EXPECT_EQ(ack->bytes, c.bytes) << c.text;
        // An acknowledgement names either an event or a channel, so the event stays empty in this
        // form.
        EXPECT_TRUE(ack->event.empty()) << c.text;
    }
    auto event = parse_ack(R"({"t":"ack","event":"pty-data-7","bytes":1})");
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->channel) << "an event acknowledgement names no channel";
}

TEST(AckFrame, AnythingElseIsNotAnAcknowledgement) {
    // Each text breaks one rule of an otherwise similar frame: a missing or unknown member, a
    // count that is negative, fractional or quoted, a wrong letter case, or event and channel
    // together. The channel 4294967296 is one more than 32 bits can hold.
    for (const char* text : {
             "",
             "not json",
             "[]",
             R"({"t":"invoke","id":1,"cmd":"x"})",
             R"({"t":"ack","event":"pty-data-7"})",
             R"({"t":"ack","bytes":1})",
             R"({"t":"ack","event":"pty-data-7","bytes":-1})",
             R"({"t":"ack","event":"pty-data-7","bytes":1.5})",
             R"({"t":"ack","event":"pty-data-7","bytes":"1"})",
             R"({"t":"ack","event":"bad name","bytes":1})",
             R"({"t":"ack","event":"","bytes":1})",
             R"({"t":"ack","event":7,"bytes":1})",
             R"({"t":"ack","event":"pty-data-7","bytes":1,"id":3})",
             R"({"t":"Ack","event":"pty-data-7","bytes":1})",
             // The channel form is refused the same way.
             R"({"t":"ack","channel":3})",
             R"({"t":"ack","channel":-1,"bytes":1})",
             R"({"t":"ack","channel":4294967296,"bytes":1})",
             R"({"t":"ack","channel":1.5,"bytes":1})",
             R"({"t":"ack","channel":"3","bytes":1})",
             R"({"t":"ack","channel":null,"bytes":1})",
             R"({"t":"ack","channel":3,"bytes":-1})",
             R"({"t":"ack","channel":3,"bytes":"1"})",
             R"({"t":"ack","channel":3,"bytes":1.5})",
             R"({"t":"ack","channel":3,"event":"pty-data-7","bytes":1})",
             R"({"t":"ack","channel":3,"bytes":1,"id":3})",
             R"({"t":"ack","channel":3,"bites":1})",
         }) {
        EXPECT_FALSE(parse_ack(text)) << text;
    }
    // Spaces before the closing brace are legal JSON and the members are valid, so length is the
    // one reason left to refuse this text.
    const std::string padded = R"({"t":"ack","event":"pty-data-7","bytes":1)" + std::string(2000, ' ') + "}";
    EXPECT_FALSE(parse_ack(padded)) << "no acknowledgement is that long";
}

}  // namespace
}  // namespace quorv::shell
