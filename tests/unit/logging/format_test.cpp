#include <gtest/gtest.h>

#include <thread>

#include "capture_sink.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "support/temp_home.hpp"

namespace quorv::logging {
namespace {

using test::CapturedLines;
using test::CaptureSink;

struct Capture {
    std::shared_ptr<CapturedLines> lines = std::make_shared<CapturedLines>();
    std::shared_ptr<Subscriber> subscriber = std::make_shared<Subscriber>();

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
        if (mask[i] == '0' ? !digit : line[i] != mask[i]) return false;
    }
    return std::string_view(line).substr(mask.size()) == rest;
}

TEST(LogLine, ElementsInOrder) {
    Capture capture;
    ScopedDefault guard(capture.subscriber);
    {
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
        ScopedDefault thread_guard(capture.subscriber);
        QLOG_INFO("quorv_lib", "from worker");
    }).join();
    ASSERT_EQ(capture.lines->lines.size(), 1u);
    EXPECT_EQ(capture.lines->lines[0].find("main_span"), std::string::npos);
}

TEST(LogLine, NothingIsWrittenWithoutASubscriber) {
    Capture capture;
    { ScopedDefault guard(capture.subscriber); }
    QLOG_ERROR("quorv_lib", "dropped");
    EXPECT_TRUE(capture.lines->lines.empty());
}

struct ColourCase {
    std::optional<std::string> no_color;
    bool coloured;
};

TEST(ConsoleColour, FollowsNoColorWhileTheFileIsNeverColoured) {
    const ColourCase cases[] = {{std::nullopt, true}, {"", true}, {"1", false}};
    for (const auto& c : cases) {
        quorv::test::TempHome home;
        auto dir = home.data_dir();
        auto lines = std::make_shared<CapturedLines>();
        auto subscriber = build_startup_subscriber(dir, LogEnvironment{std::nullopt, c.no_color},
                                                   std::make_unique<CaptureSink>(lines));
        {
            ScopedDefault guard(subscriber);
            QLOG_WARN("quorv_lib", "coloured?");
        }
        subscriber.reset();  // closes the file
        ASSERT_EQ(lines->lines.size(), 1u);
        const std::string& console = lines->lines[0];
        EXPECT_EQ(console.find("\x1b[33mWARN\x1b[0m") != std::string::npos, c.coloured) << console;
        EXPECT_EQ(console.find('\x1b') != std::string::npos, c.coloured) << console;

        std::string file = quorv::test::read_file(dir / "logs" / "quorv.log");
        EXPECT_NE(file.find(" WARN quorv_lib: coloured?\n"), std::string::npos) << file;
        EXPECT_EQ(file.find('\x1b'), std::string::npos);
    }
}

}  // namespace
}  // namespace quorv::logging
