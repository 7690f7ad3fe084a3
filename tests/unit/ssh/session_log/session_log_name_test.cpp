#include "ssh/session_log/session_log_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/paths.hpp"
#include "platform/known_folders.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::session_log {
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
    std::filesystem::create_directories(home.root() / "home" / "Documents");
    SessionLogConfig config{SessionLogMode::printable, " ", "\t"};
    auto path = session_log_path(config, "db1", 22, kMarch5);
    ASSERT_TRUE(path.ok()) << path.message();
    EXPECT_EQ(*path, home.root() / "home" / "Documents" / "Quorv Logs" / "db1-20240305-070809.log");
}

// The folder a blank setting writes to is the one the settings dialog shows, wherever the
// Documents folder is (or when there is none).
TEST(SessionLogNameTest, TheDefaultFolderIsTheOneTheSettingsShow) {
    test::TempHome home;
    ::unsetenv("XDG_DOCUMENTS_DIR");
    const std::filesystem::path user_home = std::getenv("HOME");
    const std::filesystem::path config_home =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : user_home / ".config";
    const SessionLogConfig config{SessionLogMode::all, "x.log", ""};
    auto used = [&] {
        auto path = session_log_path(config, "h", 22, kMarch5);
        EXPECT_TRUE(path.ok()) << path.message();
        return path.ok() ? path->parent_path() : std::filesystem::path();
    };
    std::filesystem::remove_all(user_home / "Documents");
    EXPECT_EQ(used(), platform::session_log_folder(app_data_dir()));
    EXPECT_EQ(used(), app_data_dir() / "logs");

    test::write_file(config_home / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(used(), user_home / "Papers" / "Quorv Logs");
    EXPECT_EQ(used(), platform::session_log_folder(app_data_dir()));
}

TEST(SessionLogNameTest, ModeIsPrintableOrAll) {
    EXPECT_EQ(*parse_session_log_mode("printable"), SessionLogMode::printable);
    EXPECT_EQ(*parse_session_log_mode("all"), SessionLogMode::all);
    auto bad = parse_session_log_mode("raw");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.message().find("\"printable\" or \"all\""), std::string::npos);
}

}  // namespace
}  // namespace quorv::ssh::session_log
