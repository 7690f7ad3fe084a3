#include "ssh/session_log/session_log.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"
#include "unit/ssh/log/process_log.hpp"

namespace quorv::ssh::session_log {
namespace {

using namespace std::chrono_literals;

const std::tm kNoon = [] {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 12;
    return t;
}();
const std::string kHeader = session_log_header(kNoon);

SessionLogConfig config_in(const std::filesystem::path& folder, SessionLogMode mode, bool append, bool header,
                           std::string name = "&H-&P.log") {
    return SessionLogConfig{mode, std::move(name), folder.string(), append, header};
}

// Opens, writes the chunks, closes and waits for the writer; returns the file's content.
std::string log_chunks(const SessionLogConfig& config, const std::vector<std::string>& chunks) {
    auto log = open_session_log_at(config, "db1", 22, kNoon);
    EXPECT_TRUE(log.ok()) << (log.ok() ? "" : log.message());
    if (!log.ok()) return {};
    for (const auto& c : chunks) write_session_log(*log, c);
    EXPECT_TRUE(log->close_and_wait(5s));
    return test::read_file(log->path());
}

TEST(SessionLogTest, ModesWriteWhatTheyPromise) {
    test::TempHome home;
    const std::vector<std::string> output = {"\x1b[1mbold\x1b[0m\r\n", "\x1b[3", "1mred\xE2\x82",
                                             "\xAC\x1b[0m\r\n"};
    EXPECT_EQ(log_chunks(config_in(home.root() / "p", SessionLogMode::printable, false, false), output),
              "bold\r\nred\xE2\x82\xAC\r\n");
    std::string raw;
    for (const auto& c : output) raw += c;
    EXPECT_EQ(log_chunks(config_in(home.root() / "a", SessionLogMode::all, false, false), output), raw);
}

TEST(SessionLogTest, ThreeByteCharacterSplitAcrossWritesIsLoggedOnceWhole) {
    test::TempHome home;
    for (std::size_t cut = 1; cut < 3; ++cut) {
        std::string euro = "\xE2\x82\xAC";
        auto text =
            log_chunks(config_in(home.root() / std::to_string(cut), SessionLogMode::printable, false, false),
                       {"a" + euro.substr(0, cut), euro.substr(cut) + "b"});
        EXPECT_EQ(text,
                  "a\xE2\x82\xAC"
                  "b")
            << cut;
    }
}

TEST(SessionLogTest, HeaderStartsTheFileAndAppendAddsOnePerSession) {
    test::TempHome home;
    auto folder = home.root() / "deep" / "er";  // created with its parents
    auto first = log_chunks(config_in(folder, SessionLogMode::all, true, true), {"one\r\n"});
    EXPECT_EQ(first, kHeader + "one\r\n");
    auto second = log_chunks(config_in(folder, SessionLogMode::all, true, true), {"two\r\n"});
    EXPECT_EQ(second, kHeader + "one\r\n" + kHeader + "two\r\n");
}

TEST(SessionLogTest, WithoutAppendAnExistingFileIsEmptiedFirst) {
    test::TempHome home;
    test::write_file(home.root() / "l" / "db1-22.log", "old content that is longer\n");
    auto text = log_chunks(config_in(home.root() / "l", SessionLogMode::all, false, false), {"new"});
    EXPECT_EQ(text, "new");
    auto with_header = log_chunks(config_in(home.root() / "l", SessionLogMode::all, false, true), {"x"});
    EXPECT_EQ(with_header, kHeader + "x");
}

TEST(SessionLogTest, SubfolderTemplateCreatesTheSubfolder) {
    test::TempHome home;
    auto text =
        log_chunks(config_in(home.root() / "l", SessionLogMode::all, false, false, "sub/&H.log"), {"x"});
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(std::filesystem::is_regular_file(home.root() / "l" / "sub" / "db1.log"));
}

TEST(SessionLogTest, OpenFailuresAreErrorsAndStartNoThread) {
    test::TempHome home;
    // A file where the folder should be.
    test::write_file(home.root() / "blocker", "x");
    auto blocked = open_session_log_at(config_in(home.root() / "blocker", SessionLogMode::all, true, true),
                                       "h", 22, kNoon);
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.error().is(Errc::io));
    // The path check's sentence comes unchanged.
    auto relative = open_session_log_at(config_in("rel", SessionLogMode::all, true, true), "h", 22, kNoon);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.message(), "the log folder must be a full path");
    // A header that cannot be written fails the open.
    auto full =
        open_session_log_at(config_in("/dev", SessionLogMode::all, true, true, "full"), "h", 22, kNoon);
    ASSERT_FALSE(full.ok());
    EXPECT_NE(full.message().find("/dev/full"), std::string::npos);
}

std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (auto* entry = ::readdir(dir)) {
            std::string id = entry->d_name;
            if (id == "." || id == "..") continue;
            auto comm = test::read_file("/proc/self/task/" + id + "/comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            names.push_back(comm);
        }
        ::closedir(dir);
    }
    return names;
}

TEST(SessionLogTest, WriterIsAThreadNamedSshLogThatEndsWithTheLog) {
    test::TempHome home;
    // Writers of earlier logs in this process may still be on their way out.
    for (int i = 0; i < 3000; ++i) {
        auto before = thread_names();
        if (std::count(before.begin(), before.end(), "ssh-log") == 0) break;
        std::this_thread::sleep_for(10ms);
    }
    auto log = open_session_log_at(config_in(home.root(), SessionLogMode::all, false, false), "h", 22, kNoon);
    ASSERT_TRUE(log.ok()) << log.message();
    auto names = thread_names();
    for (int i = 0; i < 3000 && std::count(names.begin(), names.end(), "ssh-log") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        names = thread_names();
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "ssh-log"), 1);
    ASSERT_TRUE(log->close_and_wait(5s));
    for (int i = 0; i < 3000; ++i) {
        names = thread_names();
        if (std::count(names.begin(), names.end(), "ssh-log") == 0) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "ssh-log"), 0);
}

TEST(SessionLogTest, AFullDiskGivesExactlyOneErrorLineAndTheSessionGoesOn) {
    (void)log::logtest::process_log_file();
    std::mutex mutex;
    std::vector<std::string> errors;
    auto log = open_session_log_at(config_in("/dev", SessionLogMode::all, true, false, "full"), "h", 22,
                                   kNoon, [&](const std::string& message) {
                                       std::lock_guard lock(mutex);
                                       errors.push_back(message);
                                   });
    ASSERT_TRUE(log.ok()) << log.message();
    // Writes never fail to the caller, before and after the writer has stopped.
    for (int i = 0; i < 50; ++i) {
        write_session_log(*log, std::string(4096, 'x'));
        if (i == 10) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(log->close_and_wait(5s));
    write_session_log(*log, "after the end");
    const std::string expected = "session log: writing /dev/full failed, logging stopped";
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], expected);
    }
    auto text = log::logtest::process_log_text();
    std::size_t count = 0;
    for (std::size_t pos = 0; (pos = text.find(expected, pos)) != std::string::npos; pos += expected.size())
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_NE(text.find("quorv_lib::ssh::session_log"), std::string::npos);
    EXPECT_NE(text.find("ERROR"), std::string::npos);
}

TEST(SessionLogTest, ManyQueuedChunksArriveWholeAndInOrder) {
    test::TempHome home;
    auto log =
        open_session_log_at(config_in(home.root(), SessionLogMode::printable, false, false), "h", 22, kNoon);
    ASSERT_TRUE(log.ok());
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "line " + std::to_string(i) + "\r\n";
        expected += line;
        write_session_log(*log, "\x1b[32m" + line);
    }
    ASSERT_TRUE(log->close_and_wait(10s));
    EXPECT_EQ(test::read_file(log->path()), expected);
}

}  // namespace
}  // namespace quorv::ssh::session_log
