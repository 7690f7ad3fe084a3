/*
 * Runs the log start-up code against a temporary home folder and checks what it leaves on disk and
 * on the console. Each fixture test puts the log folder into a chosen state, calls
 * prepare_log_file or build_startup_subscriber, writes a line or a record, and reads the files
 * back. The purge flag steers these tests: without it a start deletes the old logs, with it a
 * start keeps them and looks at their size. Tests of rotation therefore set the flag first, or
 * open a FileSink directly. The last test changes process-wide environment variables and needs no
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "capture_sink.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "support/temp_home.hpp"

namespace quorv::logging {
namespace {

namespace fs = std::filesystem;

class LogStartup : public ::testing::Test {
  protected:
    // Declared first because data is initialised from it and logs from data; members are built in
    // the order they are declared.
    quorv::test::TempHome home;
    fs::path data = home.data_dir();
    fs::path logs = data / "logs";

    // The name may hold a slash, as in "quorv.log/held", which makes a folder of the first part.
    void write(const char* name, const std::string& content) {
        quorv::test::write_file(logs / name, content);
    }
    std::string read(const char* name) { return quorv::test::read_file(logs / name); }
    bool exists(const char* name) { return fs::exists(logs / name); }
    // An empty file is enough: its presence makes the next prepare_log_file a later start.
    void mark_purged() { write(kPurgedFlagName, ""); }
};

TEST_F(LogStartup, FirstStartPurgesOldLogsAndWritesTheFlag) {
    write(kLogFileName, "old secrets\n");
    write(kPreviousLogFileName, "older secrets\n");
    auto file = prepare_log_file(data);
    ASSERT_TRUE(file);
    file->write_line("fresh\n");
    // Comparing the whole content shows that the old text is gone, not just followed by the new
    // line.
    EXPECT_EQ(read(kLogFileName), "fresh\n");
    EXPECT_FALSE(exists(kPreviousLogFileName));
    EXPECT_TRUE(exists(kPurgedFlagName));
    EXPECT_EQ(fs::file_size(logs / kPurgedFlagName), 0u);
}

// The data folder and its logs are the user's alone, also when they were made more open before.
TEST_F(LogStartup, TheDataFolderLogsAndFlagAreTheOwnersAlone) {
    // The mask drops bits such as set-group-ID or sticky, so that only the nine read, write and
    // execute bits are compared.
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    // With the data folder gone, the start has to create both folder levels and the flag itself.
    fs::remove_all(data);
    ASSERT_TRUE(prepare_log_file(data));
    EXPECT_EQ(mode(data), fs::perms::owner_all);
    EXPECT_EQ(mode(logs), fs::perms::owner_all);
    EXPECT_EQ(mode(logs / kPurgedFlagName), fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(data, fs::perms::all, fs::perm_options::replace);
    fs::permissions(logs, fs::perms::all, fs::perm_options::replace);
    fs::permissions(logs / kPurgedFlagName, fs::perms::all, fs::perm_options::replace);
    // The flag exists by now, so the modes must be narrowed on a start that purges nothing as
    // well: 0777 back to 0700 for the folders and 0600 for the flag.
    ASSERT_TRUE(prepare_log_file(data));
    EXPECT_EQ(mode(data), fs::perms::owner_all);
    EXPECT_EQ(mode(logs), fs::perms::owner_all);
    EXPECT_EQ(mode(logs / kPurgedFlagName), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogStartup, LaterStartsDeleteNothing) {
    mark_purged();
    write(kLogFileName, "kept\n");
    write(kPreviousLogFileName, "kept too\n");
    auto file = prepare_log_file(data);
    ASSERT_TRUE(file);
    file->write_line("appended\n");
    EXPECT_EQ(read(kLogFileName), "kept\nappended\n");
    EXPECT_EQ(read(kPreviousLogFileName), "kept too\n");
}

TEST_F(LogStartup, UndeletableLogLeavesNoFlagAndIsRetriedNextStart) {
    // A non-empty folder named "quorv.log" cannot be deleted like a file.
    write("quorv.log/held", "x");
    write(kPreviousLogFileName, "older secrets\n");
    EXPECT_FALSE(prepare_log_file(data));  // it cannot be opened either
    EXPECT_FALSE(exists(kPurgedFlagName));
    EXPECT_FALSE(exists(kPreviousLogFileName));  // the other deletion still happened

    // It is a folder with a file inside, so a plain remove would fail.
    fs::remove_all(logs / kLogFileName);
    // The first start already deleted this file. Because that start left no flag, the next one
    // purges again and takes the new file too.
    write(kPreviousLogFileName, "written meanwhile\n");
    EXPECT_TRUE(prepare_log_file(data));
    EXPECT_TRUE(exists(kPurgedFlagName));
    EXPECT_FALSE(exists(kPreviousLogFileName));
}

struct RotationCase {
    std::uintmax_t size;
    bool rotated;
};

TEST_F(LogStartup, RotatesOnlyAboveTheThreshold) {
    // The threshold is 5 * 1024 * 1024 = 5,242,880 bytes. A log of exactly that size stays, one
    // byte more is moved aside, and an empty log stays.
    const RotationCase cases[] = {{5'242'880, false}, {5'242'881, true}, {0, false}};
    for (const auto& c : cases) {
        fs::remove_all(logs);
        // Without the flag the start would purge both files, and no size would be left to judge.
        mark_purged();
        write(kLogFileName, std::string(c.size, 'a'));
        write(kPreviousLogFileName, "previous generation\n");
        auto file = prepare_log_file(data);
        ASSERT_TRUE(file);
        file->write_line("new\n");
        if (c.rotated) {
            // The old log's size under the previous name shows that it replaced "previous
            // generation".
            EXPECT_EQ(fs::file_size(logs / kPreviousLogFileName), c.size);
            EXPECT_EQ(read(kLogFileName), "new\n");
        } else {
            EXPECT_EQ(read(kPreviousLogFileName), "previous generation\n");
            // The four bytes are "new\n", appended to the log that stayed: 5,242,884 in the first
            // case, 4 in the last.
            EXPECT_EQ(fs::file_size(logs / kLogFileName), c.size + 4);
        }
    }
}

// While the process runs, the log is moved aside once it passes the threshold: "quorv.log" and
// "quorv.1.log" hold the newest lines, none of them larger than the threshold and a line, nothing
// else is kept, and the descriptor the fault hook writes to stays the log's own.
TEST_F(LogStartup, TheRunningLogIsRotatedBySizeKeepingOnePreviousFile) {
    mark_purged();
    auto file = prepare_log_file(data);
    ASSERT_TRUE(file);
    const int fd = file->raw_fd();
    const std::string line = std::string(99, 'x') + "\n";
    constexpr int kLines = 160'000;  // about 16 MB: three rotations
    for (int i = 0; i < kLines; ++i) {
        // The running number makes a loss or a swap visible. Lines are 102 bytes long for 0 and
        // 107 for 159999, about 17 million bytes in all, which passes the threshold three times.
        std::string numbered = std::to_string(i) + ":" + line;
        file->write_line(numbered);
    }
    EXPECT_EQ(file->raw_fd(), fd);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(logs)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorted, "quorv.1.log" comes before "quorv.log", as
    // in the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kPurgedFlagName, kPreviousLogFileName, kLogFileName}));
    for (const char* name : {kLogFileName, kPreviousLogFileName})
        EXPECT_LE(fs::file_size(logs / name), kRotateThreshold + 200) << name;
    EXPECT_GT(fs::file_size(logs / kPreviousLogFileName), kRotateThreshold);

    // The two files are the newest lines, in order, none lost between them.
    const std::string kept = read(kPreviousLogFileName) + read(kLogFileName);
    std::istringstream lines(kept);
    std::string got;
    std::getline(lines, got);
    // How many lines the rotations dropped is not fixed here, so counting starts from whatever
    // number the oldest kept line has.
    int next = std::stoi(got.substr(0, got.find(':')));
    int count = 1;
    while (std::getline(lines, got)) {
        EXPECT_EQ(got, std::to_string(++next) + ":" + std::string(99, 'x'));
        // Stops at the first mismatch, as every later line would probably fail too and flood the
        // output.
        if (got != std::to_string(next) + ":" + std::string(99, 'x')) break;
        ++count;
    }
    EXPECT_EQ(next, kLines - 1);
    // 5,242,880 / 110 gives 47,662 lines. Since no line is longer than 107 bytes, a full previous
    // file holds more than that.
    EXPECT_GT(count, static_cast<int>(kRotateThreshold / 110));  // at least a whole previous file
    // A line written through the descriptor itself lands in the current file.
    ASSERT_EQ(::write(fd, "raw\n", 4), 4);
    EXPECT_TRUE(read(kLogFileName).ends_with("raw\n"));
    EXPECT_EQ(fs::status(logs / kLogFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The generations kept follow the rotation's count: with two, "quorv.2.log" holds the oldest.
TEST_F(LogStartup, ARotationKeepsItsCountOfPreviousFiles) {
    const Rotation rotations[] = {{1000, 0}, {1000, 1}, {1000, 2}};
    for (const Rotation& rotation : rotations) {
        fs::remove_all(logs);
        fs::create_directories(logs);
        // Opened without prepare_log_file, so there is no flag in the folder and the count below
        // sees log files only.
        auto file = FileSink::open_append(logs / kLogFileName, rotation);
        ASSERT_TRUE(file.ok()) << file.message();
        // Each line is 100 bytes. Ten lines reach 1000 without passing it and the eleventh makes
        // 1100, hence the bound below; 100 lines rotate often enough to fill two previous files.
        for (int i = 0; i < 100; ++i) (*file)->write_line(std::string(99, 'a' + i % 26) + "\n");
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(logs)) {
            ++files;
            EXPECT_LE(fs::file_size(entry.path()), 1100u) << entry.path();
        }
        EXPECT_EQ(files, rotation.previous_files + 1);
        // Number 0 names the current log, so the loop starts there.
        for (std::size_t n = 0; n <= rotation.previous_files; ++n)
            EXPECT_TRUE(fs::exists(rotated_name(logs / kLogFileName, n))) << n;
    }
    EXPECT_EQ(rotated_name("/l/quorv.log", 2), fs::path("/l/quorv.2.log"));
}

TEST_F(LogStartup, UncreatableLogFolderGivesConsoleOnly) {
    quorv::test::write_file(data, "a file where the data folder should be");
    EXPECT_FALSE(prepare_log_file(data));

    auto lines = std::make_shared<quorv::test::CapturedLines>();
    auto subscriber =
        build_startup_subscriber(data, LogEnvironment{}, std::make_unique<quorv::test::CaptureSink>(lines));
    ScopedDefault guard(subscriber);
    QLOG_INFO("quorv_lib", "Starting Quorv application");
    EXPECT_EQ(lines->lines.size(), 1u);
    // The file in the folder's place must survive the failed start.
    EXPECT_TRUE(fs::is_regular_file(data));
}

struct FilterEnvCase {
    std::optional<std::string> value;
    bool debug_written;
};

TEST_F(LogStartup, BothOutputsFilterAlike) {
    // A filter that cannot be read acts like an unset one: info is written, debug is not.
    const FilterEnvCase cases[] = {{std::nullopt, false}, {"no such level", false}, {"debug", true}};
    for (const auto& c : cases) {
        // Otherwise the file would still hold the records of the round before.
        fs::remove_all(logs);
        auto lines = std::make_shared<quorv::test::CapturedLines>();
        auto subscriber = build_startup_subscriber(data, LogEnvironment{c.value, "1"},
                                                   std::make_unique<quorv::test::CaptureSink>(lines));
        {
            ScopedDefault guard(subscriber);
            QLOG_DEBUG("quorv_lib", "debug record");
            QLOG_INFO("quorv_lib", "info record");
        }
        // The guard is gone already; the test gives up its own hold on the subscriber before
        // reading the file back.
        subscriber.reset();
        std::string file = read(kLogFileName);
        std::string console;
        for (const auto& l : lines->lines) console += l;
        for (const std::string& out : {console, file}) {
            EXPECT_NE(out.find("INFO quorv_lib: info record"), std::string::npos) << out;
            EXPECT_EQ(out.find("DEBUG quorv_lib: debug record") != std::string::npos, c.debug_written) << out;
        }
    }
}

TEST(LogEnvironmentFromProcess, ReadsTheVariables) {
    ::setenv("QUORV_LOG", "debug", 1);
    ::setenv("NO_COLOR", "1", 1);
    auto env = LogEnvironment::from_process();
    EXPECT_EQ(env.filter, "debug");
    EXPECT_FALSE(env.console_coloured());
    ::unsetenv("QUORV_LOG");
    ::unsetenv("NO_COLOR");
    env = LogEnvironment::from_process();
    // An unset variable gives no value at all, not an empty text.
    EXPECT_FALSE(env.filter.has_value());
    // Coloured only when standard output is a terminal (under ctest it is a pipe).
    EXPECT_EQ(env.console_is_terminal, ::isatty(STDOUT_FILENO) == 1);
    EXPECT_EQ(env.console_coloured(), env.console_is_terminal);
}

}  // namespace
}  // namespace quorv::logging
