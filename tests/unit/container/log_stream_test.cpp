// A log as the page gets it: the effective view, the engine's query, the status line, and the
// texts of framed and raw bodies (invalid UTF-8, the marker removed, characters split across
// reads and frames, the engine's own error, a body cut inside a frame).
#include "container/log_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.hpp"

namespace quorv::container {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Checks the steps that bring a log to the page: settling the view, turning it into query pairs,
// and reading the body into texts. The helper here builds engine frames, and read_body runs them
// through one LogTextReader the way a caller must: push a read, take texts until none is left, and
// call finish once at the end. The reader carries unfinished characters and frames from one push
// to the next, so the order of the reads matters. The last test uses next_view instead of next and
// compares addresses to see which texts were copied.
std::string framed_piece(int lane, std::string_view payload) {
    std::string out(8, '\0');
    out[0] = static_cast<char>(lane);
    const auto n = static_cast<std::uint32_t>(payload.size());
    // Only the two low length bytes are written and bytes 4 and 5 stay zero, so a payload here
    // must be shorter than 65536 bytes. Six bytes give 00 06.
    out[6] = static_cast<char>(n >> 8);
    out[7] = static_cast<char>(n);
    out += payload;
    return out;
}

// The error may come from next or from finish; in both cases rest stays empty and the texts read
// before it are kept.
struct Read {
    std::vector<std::string> texts;
    std::string rest;
    std::string error;
};

Read read_body(LogFraming framing, const std::vector<std::string>& reads) {
    // One reader serves all reads, since a character or frame may begin in one and end in another.
    LogTextReader reader(framing);
    Read out;
    for (const auto& bytes : reads) {
        reader.push(bytes);
        // One push can hold several frames, and each call gives at most one text, so the reader is
        // emptied before the next push.
        for (;;) {
            auto text = reader.next();
            // After an error the body is given up: finish is not called and the remaining reads
            // are not pushed.
            if (!text.ok()) {
                out.error = text.message();
                return out;
            }
            // Success without a value means that nothing more can be given until further bytes are
            // pushed.
            if (!*text) break;
            // An empty text must not appear: a frame holding nothing but markers is skipped, not
            // given as "".
            EXPECT_FALSE((*text)->empty());
            out.texts.push_back(**text);
        }
    }
    // A character that never got its last bytes comes out here as U+FFFD, while a frame cut short
    // is an error.
    auto rest = reader.finish();
    if (rest.ok()) {
        out.rest = *rest;
    } else {
        out.error = rest.message();
    }
    return out;
}

TEST(LogView, TheViewWinsElseTheTailElseFiveHundredLines) {
    const records::LogView fifty{.tail = 50, .sinceSecs = std::nullopt, .timestamps = true};
    // The given view is taken whole; the separate tail of 10 does not mix into it.
    EXPECT_EQ(effective_log_view(fifty, 10), fifty);
    EXPECT_EQ(effective_log_view(std::nullopt, 10), (records::LogView{10, std::nullopt, false}));
    EXPECT_EQ(effective_log_view(std::nullopt, std::nullopt), (records::LogView{500, std::nullopt, false}));
}

TEST(LogView, ReadsWithTailRequiredAndTheRestOptional) {
    // No view means that reading the JSON must fail.
    struct Case {
        std::string json;
        std::optional<records::LogView> view;
    };
    // 4294967295 is the largest 32-bit unsigned number. One more must be refused and not wrap
    // round to 0, which would be a valid tail. A null sinceSecs reads like an absent one.
    const std::vector<Case> cases{
        {R"({"tail":50})", records::LogView{50, std::nullopt, false}},
        {R"({"tail":0,"sinceSecs":null,"timestamps":true})", records::LogView{0, std::nullopt, true}},
        {R"({"sinceSecs":60,"tail":4294967295,"other":1})", records::LogView{4294967295U, 60U, false}},
        {R"({"sinceSecs":60})", std::nullopt},
        {R"({"tail":-1})", std::nullopt},
        {R"({"tail":4294967296})", std::nullopt},
        {R"({"tail":"5"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = records::from_json<records::LogView>(c.json);
        // Both sides must agree on success before either value is read.
        EXPECT_EQ(read.ok(), c.view.has_value()) << c.json;
        if (read.ok() && c.view) {
            EXPECT_EQ(*read, *c.view) << c.json;
        }
    }
    // In writing, the members have a fixed order and timestamps is present even though it may be
    // left out when reading.
    EXPECT_EQ(records::to_json(records::LogView{7, 30U, true}),
              R"({"tail":7,"sinceSecs":30,"timestamps":true})");
}

TEST(LogView, TheQueryFollowsBothOutputsFromTheTailOrTheWindow) {
    struct Case {
        records::LogView view;
        // The time is passed in, so the results do not depend on the clock.
        std::int64_t now;
        std::string since;
        std::string timestamps;
        std::string tail;
    };
    // With a window, since is now minus the seconds, 1700000000 - 300 = 1699999700, and tail
    // becomes all, so the 10 is not used. A window of 0 seconds is still a window and differs from
    // having none. 1700000000 - 4000000000 is negative and becomes 0; 4000000000 - 5 is above
    // 2147483647 and is held there.
    const std::vector<Case> cases{
        {{500, std::nullopt, false}, 1'700'000'000, "0", "false", "500"},
        {{0, std::nullopt, true}, 1'700'000'000, "0", "true", "0"},
        {{10, 0U, false}, 1'700'000'000, "1700000000", "false", "all"},
        {{10, 300U, false}, 1'700'000'000, "1699999700", "false", "all"},
        {{10, 4'000'000'000U, false}, 1'700'000'000, "0", "false", "all"},  // older than 1970: everything
        {{10, 5U, false}, 4'000'000'000, "2147483647", "false", "all"},     // past 2038: the largest
    };
    for (const auto& c : cases) {
        // The pairs are compared as a list, so their order counts as well as their values.
        const Query expected{{"follow", "true"}, {"stdout", "true"}, {"stderr", "true"},
                             {"since", c.since}, {"until", "0"},     {"timestamps", c.timestamps},
                             {"tail", c.tail}};
        EXPECT_EQ(log_request_query(c.view, c.now), expected) << c.since;
    }
}

TEST(LogStatus, TheLineIsMarkedAndOnItsOwn) {
    // The leading line break ends a log line that may be half written. The byte 01 is the marker
    // that LogTextReader removes from log text, so a container's own output cannot pass for a
    // status line.
    EXPECT_EQ(log_status_line(kLogEndedText),
              "\r\n\x01The container is not running; nothing more will come.\r\n");
}

TEST(LogTextReader, FramedAndRawBodiesBecomeText) {
    struct Case {
        const char* name;
        LogFraming framing;
        std::vector<std::string> reads;
        std::vector<std::string> texts;
        std::string rest;
        std::string error;
    };
    // The euro sign is three bytes in UTF-8, so it can be cut after one or after two of them.
    const std::string euro = "\xe2\x82\xac";
    // The literals are broken after \x01 because a following b would belong to the hex escape and
    // make the single byte 1b. An err frame stands between the halves of the euro sign, so
    // unfinished bytes must be kept for each output apart. In the cut body, 10 bytes of the second
    // frame are an 8-byte header and 2 of 6 payload bytes, which leaves 4 missing.
    const std::vector<Case> cases{
        {"frames, one text each, both outputs alike",
         LogFraming::framed,
         {framed_piece(1, "line1\n") + framed_piece(2, "oops\n") + framed_piece(1, "line2\n")},
         {"line1\n", "oops\n", "line2\n"},
         "",
         ""},
        {"the marker is removed; a frame of markers sends nothing",
         LogFraming::framed,
         {framed_piece(1,
                       "a\x01"
                       "b\n") +
          framed_piece(1, "\x01\x01") + framed_piece(2, "c\n")},
         {"ab\n", "c\n"},
         "",
         ""},
        {"invalid UTF-8 becomes U+FFFD",
         LogFraming::framed,
         {framed_piece(1,
                       "x\xff"
                       "y\n")},
         {"x\xef\xbf\xbdy\n"},
         "",
         ""},
        {"a character split between two frames of one output is joined",
         LogFraming::framed,
         {framed_piece(1, "a" + euro.substr(0, 2)) + framed_piece(2, "err\n") +
          framed_piece(1, euro.substr(2) + "b\n")},
         {"a", "err\n", euro + "b\n"},
         "",
         ""},
        {"a character cut off at the end",
         LogFraming::framed,
         {framed_piece(1, "a" + euro.substr(0, 1))},
         {"a"},
         "\xef\xbf\xbd",
         ""},
        {"the engine's own error ends the log",
         LogFraming::framed,
         {framed_piece(1, "a\n") + framed_piece(3, "error from daemon in stream: log is gone")},
         {"a\n"},
         "",
         "error from daemon in stream: log is gone"},
        {"a body cut inside a frame",
         LogFraming::framed,
         {framed_piece(1, "a\n") + framed_piece(1, "abcdef").substr(0, 10)},
         {"a\n"},
         "",
         "The log stream ended inside a frame (4 payload bytes missing)"},
        {"a malformed header",
         LogFraming::framed,
         {"line1\nline2\n"},
         {},
         "",
         "The log stream holds a malformed frame header (bytes 6c 69 6e 65)"},
        {"raw: one text per read, the marker removed",
         LogFraming::raw,
         {"line1\r\nli", "ne2\x01\r\n"},
         {"line1\r\nli", "ne2\r\n"},
         "",
         ""},
        {"raw: a character split between reads",
         LogFraming::raw,
         {"a" + euro.substr(0, 1), euro.substr(1) + "\r\n"},
         {"a", euro + "\r\n"},
         "",
         ""},
    };
    for (const auto& c : cases) {
        const Read got = read_body(c.framing, c.reads);
        // The texts are compared in the error cases too, since what came before the error must
        // still be delivered.
        EXPECT_EQ(got.texts, c.texts) << c.name;
        EXPECT_EQ(got.rest, c.rest) << c.name;
        EXPECT_EQ(got.error, c.error) << c.name;
    }
}

// The texts without copies: whole characters without the marker are given where they lie in the
// pushed bytes; the others as next() gives them, each valid until the next call.
TEST(LogTextReader, ViewsPointIntoThePushedBytesUnlessMended) {
    struct Case {
        const char* name;
        LogFraming framing;
        std::string body;
        std::vector<std::string> texts;
        // One flag for each text: true when it must lie inside the pushed body.
        std::vector<bool> in_place;
    };
    const std::string euro = "\xe2\x82\xac";
    // The text "b" is not in place although its own bytes are whole, because its frame ends in a
    // cut character. The last frame is in place again, so one mended text does not force copies of
    // those after it.
    const std::vector<Case> cases{
        {"plain frames of both outputs",
         LogFraming::framed,
         framed_piece(1, "line1\n") + framed_piece(2, euro + "\n"),
         {"line1\n", euro + "\n"},
         {true, true}},
        {"the marker, invalid UTF-8 and a split character are mended",
         LogFraming::framed,
         framed_piece(1, "a\x01\n") + framed_piece(1, "x\xff\n") + framed_piece(1, "b" + euro.substr(0, 1)) +
             framed_piece(1, euro.substr(1) + "\n") + framed_piece(1, "c\n"),
         {"a\n", "x\xef\xbf\xbd\n", "b", euro + "\n", "c\n"},
         {false, false, false, false, true}},
        {"a raw read", LogFraming::raw, "line1\r\nline2\r\n", {"line1\r\nline2\r\n"}, {true}},
    };
    for (const auto& c : cases) {
        LogTextReader reader(c.framing);
        // The body belongs to the case and stays unchanged through the loop, so its address range
        // can be compared with the views.
        reader.push(c.body);
        std::vector<std::string> texts;
        std::vector<bool> in_place;
        for (;;) {
            auto text = reader.next_view();
            ASSERT_TRUE(text.ok()) << c.name << ": " << text.message();
            if (!*text) break;
            // The text is copied at once, because the next call of next_view may end the view.
            texts.emplace_back(**text);
            const char* at = (*text)->data();
            // Only the start of the view is compared with the body's range; the content is checked
            // apart from it.
            in_place.push_back(at >= c.body.data() && at < c.body.data() + c.body.size());
        }
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(in_place, c.in_place) << c.name;
    }
}

}  // namespace
}  // namespace quorv::container
