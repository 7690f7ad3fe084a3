// The RESP reader: every kind, replies cut anywhere, and bytes that are not RESP.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db/redis/resp.hpp"

namespace resp_test {

using namespace quorv::db::redis;

// The value "a\0b" holds a NUL byte, so the writer has to go by each argument's length and may not
// stop at the first zero byte.
TEST(RedisResp, WritesCommandsAsBulkArrays) {
    std::string out;
    append_command(out, {"SET", "k", std::string("a\0b", 3)});
    // The length 29 is given by hand because a plain literal would end at the NUL: 4 + 4 + 5 + 4 +
    // 3 + 4 + 5 bytes for the array header, then a length line and a body for each of the three
    // arguments.
    EXPECT_EQ(out, std::string("*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$3\r\na\0b\r\n", 29));
}

TEST(RedisResp, ReadsEveryKindInPiecesOfOneByte) {
    const std::string wire =
        "+OK\r\n-ERR bad\r\n:42\r\n$5\r\nhe\r\no\r\n$-1\r\n*-1\r\n*2\r\n$1\r\na\r\n:1\r\n"
        "_\r\n,1.5\r\n,inf\r\n#t\r\n=13\r\ntxt:some text\r\n(12345678901234567890\r\n"
        "%1\r\n+k\r\n:2\r\n~1\r\n+m\r\n>2\r\n+message\r\n+x\r\n|1\r\n+ttl\r\n:3\r\n+value\r\n!5\r\nERR x\r\n";
    RespParser parser;
    std::vector<Reply> replies;
    for (char c : wire) {
        // One byte per feed cuts each length, line end and body at each possible place, so the
        // parser has to keep its state between calls.
        parser.feed(std::string_view(&c, 1));
        // The loop drains the parser after each byte. An ok result with an empty optional means
        // that more bytes are needed, which is not an error; a result that is not ok means broken
        // input.
        for (;;) {
            auto next = parser.next();
            ASSERT_TRUE(next.ok()) << next.message();
            if (!*next) break;
            replies.push_back(std::move(**next));
        }
    }
    // Only outermost replies count: the members of the array, map, set and push are part of their
    // parents, and the attribute together with the value after it is a single reply.
    ASSERT_EQ(replies.size(), 18U);
    EXPECT_EQ(replies[0], Reply::make_simple("OK"));
    EXPECT_EQ(replies[1], Reply::make_error("ERR bad"));
    EXPECT_EQ(replies[2], Reply::make_integer(42));
    // The five bytes of the body include a line end, so a bulk string is cut by its announced
    // length and not at the first "\r\n".
    EXPECT_EQ(replies[3], Reply::make_bulk("he\r\no"));
    EXPECT_EQ(replies[4].kind, Reply::Kind::nil);
    EXPECT_EQ(replies[5].kind, Reply::Kind::nil);
    EXPECT_EQ(replies[6], Reply::make_array({Reply::make_bulk("a"), Reply::make_integer(1)}));
    EXPECT_EQ(replies[7].kind, Reply::Kind::nil);
    EXPECT_EQ(replies[8].kind, Reply::Kind::number);
    EXPECT_EQ(replies[8].number, 1.5);
    EXPECT_TRUE(std::isinf(replies[9].number));
    EXPECT_TRUE(replies[10].boolean);
    EXPECT_EQ(replies[11].kind, Reply::Kind::verbatim);
    EXPECT_EQ(replies[11].format, "txt");
    // The announced 13 bytes cover the format as well: "txt:" takes 4 and "some text" 9. The
    // format and the colon are split off the text.
    EXPECT_EQ(replies[11].text, "some text");
    EXPECT_EQ(replies[12].kind, Reply::Kind::big_number);
    EXPECT_EQ(replies[12].text, "12345678901234567890");
    EXPECT_EQ(replies[13].kind, Reply::Kind::map);
    // A map is held as a flat list, key then value, so one pair gives two items.
    EXPECT_EQ(replies[13].items.size(), 2U);
    EXPECT_EQ(replies[14].kind, Reply::Kind::set);
    EXPECT_EQ(replies[15].kind, Reply::Kind::push);
    EXPECT_EQ(replies[16].kind, Reply::Kind::attribute);
    // The value that an attribute precedes is stored as its last item, after the flat pairs: here
    // ttl, 3, value.
    EXPECT_EQ(replies[16].items.back(), Reply::make_simple("value"));
    // An error sent with a length compares equal to one sent as a line, so callers need not tell
    // the two apart.
    EXPECT_EQ(replies[17], Reply::make_error("ERR x"));
    EXPECT_EQ(parser.pending(), 0U);
}

TEST(RedisResp, RefusesBytesThatAreNotResp) {
    // In order: an unknown kind byte, a letter inside an integer, a body that runs on where its
    // line end is due, and a boolean that is neither t nor f. Each gets a new parser so that no
    // state carries over.
    for (const std::string bad : {"?what\r\n", ":12x\r\n", "$3\r\nabcd\r\n", "#x\r\n"}) {
        RespParser parser;
        parser.feed(bad);
        EXPECT_FALSE(parser.next().ok()) << bad;
    }
}

TEST(RedisResp, RepliesPastTheCapAreRefusedWithOneSentenceOnceTheirBytesShowIt) {
    const std::string element = "$200\r\n" + std::string(200, 'e') + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string unit;  // fed after the head, in pieces of 64 KiB, until the parser refuses
    } cases[] = {
        {"an endless simple string", "+", std::string(64 * 1024, 'x')},
        {"an endless error line", "-ERR ", std::string(64 * 1024, 'x')},
        {"a 2 GiB bulk string", "$2147483648\r\n", std::string(64 * 1024, 'a')},
        {"a bulk string one byte past the cap", "$" + std::to_string(kMaxReplyBytes + 1) + "\r\n", "a"},
        {"2^31 - 1 elements", "*2147483647\r\n", ":1\r\n"},
        {"2^30 pairs", "%1073741824\r\n", "+k\r\n"},
        {"elements whose records pass the cap", "*100000\r\n", element},
        {"nested elements past the cap", "*1\r\n*1\r\n*100000\r\n", element},
    };
    for (const auto& c : cases) {
        RespParser parser;
        parser.feed(c.head);
        std::size_t fed = c.head.size();
        // A piece is made of whole units, so it can be fed again and again without breaking the
        // protocol. An element is 6 + 200 + 2 = 208 bytes, so 316 of them make a piece of 65728
        // bytes, slightly over 64 KiB.
        std::string piece;
        while (piece.size() < 64 * 1024) piece += c.unit;
        // The parser is asked once with the head alone, so a head whose claim is already too large
        // may be refused before any piece is fed.
        quorv::Result<std::optional<Reply>> next = parser.next();
        // The 64 MiB limit ends the loop for a parser that never refuses; the assertion below then
        // fails instead of the test running on.
        while (next.ok() && !*next && fed < (std::size_t{64} << 20)) {
            parser.feed(piece);
            fed += piece.size();
            next = parser.next();
        }
        ASSERT_FALSE(next.ok()) << c.what;
        EXPECT_EQ(next.message(), kReplyTooLarge) << c.what;
        // Refused by the time the cap's worth has arrived, not after all that was claimed.
        EXPECT_LE(fed, kMaxReplyBytes + piece.size() + c.head.size()) << c.what;
        EXPECT_LE(parser.pending(), kMaxReplyBytes + piece.size()) << c.what;
    }
}

TEST(RedisResp, ABigReplyUnderTheCapIsReadWhateverItsPieces) {
    // 15 MiB is 15728640 bytes, so the body spans thousands of feeds before the two short elements
    // after it arrive.
    const std::string value(15U << 20, 'v');
    std::string wire =
        "*3\r\n$" + std::to_string(value.size()) + "\r\n" + value + "\r\n*2\r\n:1\r\n:2\r\n+OK\r\n";
    RespParser parser;
    std::optional<Reply> reply;
    // Pieces of 4093 bytes do not line up with powers of two. substr shortens the last piece to
    // what is left, so the end needs no check of its own.
    for (std::size_t at = 0; at < wire.size(); at += 4093) {
        parser.feed(std::string_view(wire).substr(at, 4093));
        auto next = parser.next();
        ASSERT_TRUE(next.ok()) << next.message();
        // The wire holds one outer reply, so one call to next per piece is enough and the optional
        // is filled once, at the last piece.
        if (*next) reply = std::move(*next);
    }
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->items.size(), 3U);
    EXPECT_EQ(reply->items[0].text, value);
    EXPECT_EQ(reply->items[1], Reply::make_array({Reply::make_integer(1), Reply::make_integer(2)}));
    EXPECT_EQ(reply->items[2], Reply::make_simple("OK"));
    EXPECT_EQ(parser.pending(), 0U);
}

}  // namespace resp_test
