// The restore's texts: the failure of one statement quotes its first 120 characters, and a script
// file that cannot be read, or is not UTF-8, is refused with its path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "db/dump/restore.hpp"

namespace quorv::db {
namespace {

TEST(RestoreText, FailureQuotesTheFirst120Characters) {
    EXPECT_EQ(statement_failure(3, "DROP TABLE x", "no such table"),
              "Statement 3 (DROP TABLE x\xE2\x80\xA6): no such table");
    const std::string long_statement = "SELECT '" + std::string(192, 'a') + "'";
    ASSERT_EQ(long_statement.size(), 201U);
    EXPECT_EQ(statement_failure(1, long_statement, "e"),
              "Statement 1 (" + long_statement.substr(0, 120) + "\xE2\x80\xA6): e");
    // Characters, not bytes: 130 two-byte letters keep 120 of them.
    std::string greek;
    for (int i = 0; i < 130; ++i) greek += "\xCE\xB1";
    std::string kept;
    for (int i = 0; i < 120; ++i) kept += "\xCE\xB1";
    EXPECT_EQ(statement_failure(2, greek, "e"), "Statement 2 (" + kept + "\xE2\x80\xA6): e");
}

TEST(RestoreText, UnreadableFilesAreRefusedWithTheirPath) {
    const std::string dir = ::testing::TempDir() + "quorv-restore-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string missing = dir + "/none.sql";
    auto read = read_script_file(missing);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "Could not read " + missing + ": No such file or directory");

    const std::string latin1 = dir + "/latin1.sql";
    std::ofstream(latin1, std::ios::binary) << "SELECT '\xE9';";
    read = read_script_file(latin1);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "Could not read " + latin1 + ": the file is not UTF-8 text");

    const std::string good = dir + "/good.sql";
    std::ofstream(good, std::ios::binary) << "SELECT '\xC3\xA9';";
    read = read_script_file(good);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "SELECT '\xC3\xA9';");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorv::db
