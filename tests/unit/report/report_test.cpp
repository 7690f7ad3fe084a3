#include "report/report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_home.hpp"

namespace quorv::report {
namespace {

struct MaskCase {
    const char* name;
    std::string input;
    std::vector<Private> values;
    std::optional<std::string> home;
    std::string expected;
};

TEST(Redact, Table) {
    const MaskCase cases[] = {
        {"short value kept", "user jo logged in", {{" jo ", "user"}}, {}, "user jo logged in"},
        {"whole word only", "on db-1. and db-10", {{"db-1", "host"}}, {}, "on [host]. and db-10"},
        {"punctuation start has no boundary", "x.corp.local", {{".corp.local", "domain"}}, {}, "x[domain]"},
        {"case folded", "Alice ALICE alice", {{"alice", "user"}}, {}, "[user] [user] [user]"},
        {"longer value first",
         "prod-db-main and prod-db",
         {{"prod-db", "a"}, {"prod-db-main", "b"}},
         {},
         "[b] and [a]"},
        {"unicode word boundary", "Jörg jörgen", {{"JÖRG", "user"}}, {}, "[user] jörgen"},
        {"home in four forms",
         R"(C:\Users\x\a C:/Users/x/b C:\\Users\\x\\c)",
         {},
         std::string(R"(C:\Users\x)"),
         "~\\a ~/b ~\\\\c"},
        {"short home ignored", "/h/x", {}, std::string("/h"), "/h/x"},
        {"email", "mail bob.s+q@mail.example.org now", {}, {}, "mail [user]@[host] now"},
        {"ipv4 unchecked", "to 999.1.1.1 and 10.0.0.12:22", {}, {}, "to [ip] and [ip]:22"},
        {"clock time stays", "at 12:34:56 ok", {}, {}, "at 12:34:56 ok"},
        {"ipv6 alone", "peer fe80::1 up", {}, {}, "peer [ip] up"},
        {"bare double colon stays", "a :: b", {}, {}, "a :: b"},
        {"module path stays", "quorv_lib::vault::manager", {}, {}, "quorv_lib::vault::manager"},
        {"hardware address", "mac 00:1a:2b:3c:4d:5e seen", {}, {}, "mac [ip] seen"},
        {"user masked before email", "alice@example.com", {{"alice", "user"}}, {}, "[user]@example.com"},
        {"dollar in label kept literally", "secret token", {{"token", "$1"}}, {}, "secret [$1]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redact_report_text(c.input, c.home, c.values), c.expected) << c.name;
    }
}

TEST(KeepLogTail, SmallLogIsKeptWhole) {
    std::string log = "first line\nsecond\n";
    EXPECT_EQ(keep_log_tail(log), log);
}

TEST(KeepLogTail, LongLogLosesThePartialFirstLine) {
    std::string log(kLogTailBytes, 'a');
    log += "\nlast line\n";
    EXPECT_EQ(keep_log_tail(log), "last line\n");
}

TEST(KeepLogTail, WithoutALineFeedTheCutMovesToACharacterBoundary) {
    std::string log;
    for (std::size_t i = 0; i < 136'534; ++i) log += "\xE2\x82\xAC";  // €, three bytes: 409,602 in all
    auto kept = keep_log_tail(log);
    EXPECT_EQ(kept.size(), kLogTailBytes - 1);  // the cut fell after the first byte of a €
    EXPECT_EQ(kept.substr(0, 3), "\xE2\x82\xAC");
}

TEST(Problems, LatestFifteenOldestFirstCutTo400Characters) {
    std::string log;
    for (int i = 0; i < 20; ++i) log += "2024 WARN line " + std::to_string(i) + "\r\n";
    log += "2024 INFO quiet\n2024 ERROR " + std::string(500, 'e') + "\n";
    auto problems = collect_problems(log);
    ASSERT_EQ(problems.size(), 15u);
    EXPECT_EQ(problems.front(), "2024 WARN line 6");
    EXPECT_EQ(problems[13], "2024 WARN line 19");
    EXPECT_EQ(problems.back().size(), 400u);
}

TEST(LastLines, Table) {
    const std::string text = "a\nb\nc\n\n";
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(last_lines(bytes, 2), "b\nc");
    EXPECT_EQ(last_lines(bytes, 5), "a\nb\nc");
    EXPECT_EQ(last_lines(bytes, 0), "");
    const std::string bad = "ok\n\xFF";
    EXPECT_EQ(last_lines({reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()}, 1), "\xEF\xBF\xBD");
}

TEST(PrepareReport, WritesTheMaskedLogAndAnswersWithIt) {
    test::TempHome home;
    ::setenv("USER", "carol", 1);
    ::unsetenv("USERNAME");
    test::write_file(home.data_dir() / "logs" / "quorv.log",
                     "2024 INFO start for carol\n2024 WARN host db.internal at 10.1.2.3 refused\n");
    auto report = prepare_report(home.data_dir(), {{"db.internal", "host"}});
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report->log, "2024 INFO start for [user]\n2024 WARN host [host] at [ip] refused\n");
    EXPECT_EQ(test::read_file(home.data_dir() / "logs" / "quorv-report.log"), report->log);
    EXPECT_EQ(report->problems, std::vector<std::string>{"2024 WARN host [host] at [ip] refused"});
    EXPECT_EQ(report->version, "0.8.7");
    EXPECT_FALSE(report->desktop.has_value());
    EXPECT_EQ(to_json(*report).substr(0, 9), "{\"path\":\"");
}

TEST(PrepareReport, WithoutALogTheReportIsEmpty) {
    test::TempHome home;
    auto report = prepare_report(home.data_dir(), {});
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->log, "");
    EXPECT_TRUE(report->problems.empty());
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "logs" / "quorv-report.log"));
}

TEST(RevealReport, RefusesWhenNoReportWasWritten) {
    test::TempHome home;
    EXPECT_FALSE(reveal_problem_report(home.data_dir()).ok());
}

}  // namespace
}  // namespace quorv::report
