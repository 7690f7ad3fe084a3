/*
 * Logs through the real macros and compares the finished lines, byte for byte where that is
 * possible. Most tests build a subscriber that writes into shared memory, make it the default with
 * a scoped guard, log, and then read the captured lines. The guard has to be alive while a record
 * is logged, or nothing is captured. The colour test uses the startup subscriber instead, so that
 * it can compare the console with the log file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "capture_sink.hpp"
#include "logging/line_text.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "support/temp_home.hpp"

namespace quorv::logging {
namespace {

using test::CapturedLines;
using test::CaptureSink;

struct Capture {
    // Shared with the sink, which the subscriber owns, so the test can still read the lines after
    // handing the sink over.
    std::shared_ptr<CapturedLines> lines = std::make_shared<CapturedLines>();
    std::shared_ptr<Subscriber> subscriber = std::make_shared<Subscriber>();

    // "trace" lets every level through, so a missing line is not the filter's doing unless a test
    // passes its own directives.
    explicit Capture(const char* directives = "trace", bool ansi = false) {
        subscriber->add_output(Filter::from_value(directives), ansi, std::make_unique<CaptureSink>(lines));
    }
};

// True when `line` starts with a UTC time such as 2026-12-16T19:37:39.123456Z and goes on with `rest`.
bool timestamped(const std::string& line, std::string_view rest) {
    constexpr std::string_view mask = "0000-00-00T00:00:00.000000Z";
    if (line.size() < mask.size()) return false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        // A 0 in the mask stands for any digit, while the other characters must match exactly. The
        // month 12 fits "00", but a blank in place of the T does not.
        if (mask[i] == '0' ? !digit : line[i] != mask[i]) return false;
    }
    return std::string_view(line).substr(mask.size()) == rest;
}

TEST(LogLine, ElementsInOrder) {
    Capture capture;
    ScopedDefault guard(capture.subscriber);
    {
        // Both spans close at the end of the block, so the WARN record after it must show none.
        // The span "connect" stays open and appears in the third line.
        Span outer("span1", {{"a", 1}});
        Span inner("span2", {{"b", "x"}, {"c", 2.5}});
        QLOG_INFO("quorv_lib::hardening", "Process memory protected from other programs")
            .field("key", "value")
            .field("key2", 42);
    }
    QLOG_WARN("quorv_lib", "Process memory protection unavailable: {}", "prctl: nope");
    Span plain("connect");
    QLOG_ERROR("quorv_lib::ssh::client", "{} of {}", 3, 4);

    ASSERT_EQ(capture.lines->lines.size(), 3u);
    // The level is right-aligned to five characters after one blank, hence two blanks before INFO
    // and WARN but one before ERROR.
    EXPECT_TRUE(timestamped(capture.lines->lines[0],
                            "  INFO span1{a=1}:span2{b=x c=2.5}: quorv_lib::hardening: "
                            "Process memory protected from other programs key=value key2=42\n"))
        << capture.lines->lines[0];
    EXPECT_TRUE(timestamped(capture.lines->lines[1],
                            "  WARN quorv_lib: Process memory protection unavailable: prctl: nope\n"))
        << capture.lines->lines[1];
    EXPECT_TRUE(timestamped(capture.lines->lines[2], " ERROR connect: quorv_lib::ssh::client: 3 of 4\n"))
        << capture.lines->lines[2];
}

TEST(LogLine, DisabledLevelsAreNeitherFormattedNorWritten) {
    Capture capture("info");
    ScopedDefault guard(capture.subscriber);
    int evaluated = 0;
    // Counts how often an argument is evaluated. At level info the DEBUG and TRACE statements must
    // leave it at 0, including the argument of the chained field().
    auto costly = [&] { return ++evaluated; };
    QLOG_DEBUG("quorv_lib", "value {}", costly()).field("n", costly());
    QLOG_TRACE("quorv_lib", "value {}", costly());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(capture.lines->lines.empty());
    QLOG_INFO("quorv_lib", "value {}", costly());
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(capture.lines->lines.size(), 1u);
}

TEST(LogLine, SpansBelongToTheirThread) {
    Capture capture;
    ScopedDefault guard(capture.subscriber);
    Span here("main_span");
    std::thread([&] {
        // The worker installs the subscriber for itself, so its record does reach the capture;
        // only the span opened on the other thread must be missing from it.
        ScopedDefault thread_guard(capture.subscriber);
        QLOG_INFO("quorv_lib", "from worker");
    }).join();
    ASSERT_EQ(capture.lines->lines.size(), 1u);
    EXPECT_EQ(capture.lines->lines[0].find("main_span"), std::string::npos);
}

// The guard is gone before the record is logged, so the subscriber still exists but is no longer
// the default.
TEST(LogLine, NothingIsWrittenWithoutASubscriber) {
    Capture capture;
    { ScopedDefault guard(capture.subscriber); }
    QLOG_ERROR("quorv_lib", "dropped");
    EXPECT_TRUE(capture.lines->lines.empty());
}

// The message and fields of the only line (from "value "), without its line feed.
std::string record_text(const CapturedLines& lines) {
    const std::string& line = lines.lines.at(0);
    auto at = line.find("quorv_lib: value ");
    // Skips the 11 characters of "quorv_lib: "; the 12th one taken off the length is the line feed
    // at the end.
    return line.substr(at + 11, line.size() - at - 12);
}

TEST(LogLine, ControlCharactersInValuesAreEscaped) {
    struct Case {
        std::string value;
        std::string written;
    };
    // The length of 14 keeps the text behind the embedded NUL, which would otherwise end the
    // string. The literal is split after \x9b because a hex escape would take the following 2 as
    // another digit. Tabs, backslashes and printable UTF-8 pass unchanged; control characters,
    // separators, direction overrides and invalid bytes are written as escapes.
    const Case cases[] = {
        {"abc\n2026-12-17T00:00:00.000000Z ERROR quorv_lib: forged",
         "abc\\n2026-12-17T00:00:00.000000Z ERROR quorv_lib: forged"},
        {"a\r\nb", "a\\r\\nb"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7f"},
        {"tab\tkept", "tab\tkept"},
        {"csi \xc2\x9b"
         "2J next\xc2\x85line",
         "csi \\u{009b}2J next\\u{0085}line"},
        {"sep\u2028arator \u202eevil", "sep\\u{2028}arator \\u{202e}evil"},
        {"bad \xff\xc3 bytes", "bad \\xff\\xc3 bytes"},
        {"Jörg 日本 😀", "Jörg 日本 😀"},
        {"C:\\Users\\x", "C:\\Users\\x"},
    };
    for (const auto& c : cases) {
        for (bool ansi : {false, true}) {
            Capture capture("trace", ansi);
            ScopedDefault guard(capture.subscriber);
            // The value goes in by three ways, as a span field, in the message and as a record
            // field, and all three must be escaped alike.
            Span span("session", {{"id", c.value}});
            QLOG_INFO("quorv_lib", "value {}", c.value).field("id", c.value);
            ASSERT_EQ(capture.lines->lines.size(), 1u);
            const std::string& line = capture.lines->lines[0];
            // The one line feed is the line's own end, so a value cannot start a second record.
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
            if (ansi) {
                // Only the writer's own styles start with ESC.
                for (auto at = line.find('\x1b'); at != std::string::npos; at = line.find('\x1b', at + 1))
                    EXPECT_EQ(line.substr(at + 1, 1), "[") << line;
                // Styles interrupt the text of a coloured line, so the exact comparisons below
                // apply to plain lines only.
                continue;
            }
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
            EXPECT_EQ(record_text(*capture.lines), "value " + c.written + " id=" + c.written) << c.value;
            EXPECT_NE(line.find("session{id=" + c.written + "}"), std::string::npos) << line;
        }
    }
}

TEST(LogLine, LongValuesAreCut) {
    Capture capture;
    ScopedDefault guard(capture.subscriber);
    const std::string name(10 * 1024 * 1024, 'n');
    QLOG_INFO("quorv_lib", "Folder {} created", name).field("name", name);
    ASSERT_EQ(capture.lines->lines.size(), 1u);
    const std::string& line = capture.lines->lines[0];
    // The extra 200 bytes leave room for the time, level, target, field name and the two cut
    // notes.
    EXPECT_LT(line.size(), kMaxMessageBytes + kMaxValueBytes + 200);
    // "Folder " and " created" add 15 bytes to the name. The limit applies to the whole message,
    // so " created" falls into the part cut off.
    const std::string message_rest = std::to_string(name.size() + 15 - kMaxMessageBytes);
    EXPECT_NE(line.find("n…[" + message_rest + " more bytes] name=n"), std::string::npos);
    EXPECT_TRUE(line.ends_with("n…[" + std::to_string(name.size() - kMaxValueBytes) + " more bytes]\n"));

    // The cut never splits a character.
    Capture wide;
    ScopedDefault wide_guard(wide.subscriber);
    std::string umlauts;
    while (umlauts.size() < kMaxValueBytes + 10) umlauts += "ü";
    // Each ü takes two bytes, and the leading "a" moves them all to odd offsets, so a cut at an
    // even limit would land inside one. With a limit of 10, "a" and four ü (9 bytes) would be
    // kept.
    QLOG_INFO("quorv_lib", "x").field("v", "a" + umlauts);
    const std::string& cut = wide.lines->lines.at(0);
    auto value = cut.substr(cut.find("v=a") + 3);
    value = value.substr(0, value.find("…["));
    EXPECT_EQ(value.size() % 2, 0u) << "a character was split";
    // The "a" was skipped above, so a limit of 10 would leave 8 bytes here, which is the limit
    // less 2.
    EXPECT_EQ(value.size(), kMaxValueBytes - 2);
}

struct ColourCase {
    std::optional<std::string> no_color;
    bool terminal;
    bool coloured;
};

// A console that is a pipe or a file (the page address read by a script, a service's journal)
// gets plain lines, as NO_COLOR asks for.
TEST(ConsoleColour, FollowsNoColorAndTheTerminalWhileTheFileIsNeverColoured) {
    const ColourCase cases[] = {{std::nullopt, true, true},
                                {"", true, true},
                                {"1", true, false},
                                {std::nullopt, false, false},
                                {"", false, false}};
    for (const auto& c : cases) {
        quorv::test::TempHome home;
        auto dir = home.data_dir();
        auto lines = std::make_shared<CapturedLines>();
        auto subscriber = build_startup_subscriber(dir, LogEnvironment{std::nullopt, c.no_color, c.terminal},
                                                   std::make_unique<CaptureSink>(lines));
        {
            ScopedDefault guard(subscriber);
            QLOG_WARN("quorv_lib", "coloured?");
        }
        // The guard's scope has ended, so this drops the test's last hold on the subscriber before
        // the file is read.
        subscriber.reset();  // closes the file
        ASSERT_EQ(lines->lines.size(), 1u);
        const std::string& console = lines->lines[0];
        EXPECT_EQ(console.find("\x1b[33mWARN\x1b[0m") != std::string::npos, c.coloured) << console;
        // A plain console line may hold no escape character at all, so styles on the time or the
        // target would fail here too.
        EXPECT_EQ(console.find('\x1b') != std::string::npos, c.coloured) << console;

        std::string file = quorv::test::read_file(dir / "logs" / "quorv.log");
        EXPECT_NE(file.find(" WARN quorv_lib: coloured?\n"), std::string::npos) << file;
        EXPECT_EQ(file.find('\x1b'), std::string::npos);
    }
}

}  // namespace
}  // namespace quorv::logging
