#include "ssh/log/session_log_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_home.hpp"

namespace quorv::ssh::log {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

const std::tm kMarch5 = at(2024, 3, 5, 7, 8, 9);

TEST(SessionLogNameTest, TemplatesExpandTheirTokens) {
    struct Case {
        std::string name_template, host;
        std::uint16_t port;
        std::string expected;
    };
    const Case cases[] = {
        {"&H-&Y&M&D-&T.log", "db1", 22, "db1-20240305-070809.log"},
        {"&h_&p.txt", "db1", 2222, "db1_2222.txt"},
        {"a&&b", "h", 22, "a&b"},
        {"x&Q", "h", 22, "x&q"},
        {"x&", "h", 22, "x"},
        {"&", "h", 22, ""},
        {"&H.log", "fe80::1", 22, "fe80..1.log"},
        {"C:&H", "h", 22, "C:h"},  // the template's own colon stays
        {"&H", "a/b\\c|d*e?f\"g<h>i", 1, "a.b.c.d.e.f.g.h.i"},
        {"&H", "tab\there", 1, "tab.here"},
        {"&H", "c1\xC2\x85x", 1, "c1.x"},  // U+0085 is a control character
        {"&H", "h\xC3\xA9te", 1, "h\xC3\xA9te"},
        {"&P", "", 0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_log_name(c.name_template, c.host, c.port, kMarch5), c.expected) << c.name_template;
    }
}

TEST(SessionLogNameTest, HeaderLineCarriesTheOpeningTime) {
    EXPECT_EQ(session_log_header(kMarch5),
              "=~=~=~=~=~=~=~=~=~=~=~= Quorv log 2024.03.05 07:08:09 =~=~=~=~=~=~=~=~=~=~=~=\r\n");
    EXPECT_EQ(std::string("=~=~=~=~=~=~=~=~=~=~=~=").size(), 23u);
}

TEST(SessionLogNameTest, PathChecksRunInOrderWithTheirSentences) {
    struct Case {
        std::string folder, name, host;
        std::string expected;  // the path under /logs, or the error sentence
        bool ok;
    };
    const Case cases[] = {
        {"/logs", "&H.log", "db1", "/logs/db1.log", true},
        {"  /logs  ", "  &H.log ", "db1", "/logs/db1.log", true},
        {"/logs", "sub/&H.log", "db1", "/logs/sub/db1.log", true},
        {"/logs", "sub\\&H.log", "db1", "/logs/sub/db1.log", true},
        {"/logs", "a/./b.log", "db1", "/logs/a/b.log", true},
        {"logs", "&H.log", "db1", "the log folder must be a full path", false},
        {"/logs", "/abs.log", "db1", "the log file name may not contain '..' or a full path", false},
        {"/logs", "\\abs.log", "db1", "the log file name may not contain '..' or a full path", false},
        {"/logs", "C:x.log", "db1", "the log file name may not contain '..' or a full path", false},
        {"/logs", "./x.log", "db1", "the log file name may not contain '..' or a full path", false},
        {"/logs", "a/../x.log", "db1", "the log file name may not contain '..' or a full path", false},
        {"/logs", "..", "db1", "the log file name may not contain '..' or a full path", false},
        {"/logs", "&", "db1", "the log file name is empty", false},
        {"/logs", "&H", "", "the log file name is empty", false},
        {"/logs", "sub/", "db1", "the log file name is empty", false},
        // The folder check comes first.
        {"rel", "/abs", "db1", "the log folder must be a full path", false},
    };
    for (const auto& c : cases) {
        SessionLogConfig config{SessionLogMode::all, c.name, c.folder};
        auto path = session_log_path(config, c.host, 22, kMarch5);
        if (c.ok) {
            ASSERT_TRUE(path.ok()) << c.name << ": " << path.message();
            EXPECT_EQ(path->lexically_normal().string(), c.expected);
        } else {
            ASSERT_FALSE(path.ok()) << c.name;
            EXPECT_EQ(path.message(), c.expected) << c.folder << " " << c.name;
            EXPECT_TRUE(path.error().is(Errc::invalid_argument));
        }
    }
}

TEST(SessionLogNameTest, BlankSettingsGiveTheDefaultFolderAndTemplate) {
    test::TempHome home;
    ::unsetenv("XDG_DOCUMENTS_DIR");
    SessionLogConfig config{SessionLogMode::printable, " ", "\t"};
    auto path = session_log_path(config, "db1", 22, kMarch5);
    ASSERT_TRUE(path.ok()) << path.message();
    EXPECT_EQ(*path, home.root() / "home" / "Documents" / "Quorv Logs" / "db1-20240305-070809.log");
}

TEST(SessionLogNameTest, ModeIsPrintableOrAll) {
    EXPECT_EQ(*parse_session_log_mode("printable"), SessionLogMode::printable);
    EXPECT_EQ(*parse_session_log_mode("all"), SessionLogMode::all);
    auto bad = parse_session_log_mode("raw");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.message().find("\"printable\" or \"all\""), std::string::npos);
}

}  // namespace
}  // namespace quorv::ssh::log
