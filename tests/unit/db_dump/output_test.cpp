// The file a backup is written to: it takes the target's place only when committed; a discarded
// or dropped one is removed and an earlier file of the target's name stays as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db/dump/output.hpp"

namespace quorv::db {
namespace {

namespace fs = std::filesystem;

// Exercises ReplacingFile against real files in a directory of each test's own. Text is written to
// a temporary file beside the target, and the tests read the target before and after commit, or
// after the object is dropped without one. Counting the directory's entries shows whether a
// temporary file was left behind.
class ReplacingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. The
        // directory is cleared first because an earlier process may have had the same id.
        dir_ = fs::temp_directory_path() / ("quorv-dump-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const fs::path& path, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(ReplacingFileTest, CommitPutsTheWholeTextInPlace) {
    const fs::path target = dir_ / "b.sql";
    write(target, "earlier");
    auto file = ReplacingFile::create(target.string(), "job1");
    ASSERT_TRUE(file.ok()) << file.message();
    // More than the buffer, in pieces of both sizes.
    std::string expected;
    // The small pieces add up to 28890 bytes, and the single write after them brings 20000 more.
    for (int i = 0; i < 3000; ++i) {
        const std::string piece = "line " + std::to_string(i) + "\n";
        ASSERT_TRUE((*file)->write(piece).ok());
        expected += piece;
    }
    const std::string big(20000, 'x');
    ASSERT_TRUE((*file)->write(big).ok());
    expected += big;
    // Until commit the target still has its earlier text.
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ((*file)->temporary(), target.string() + ".job1.part");
    ASSERT_TRUE((*file)->commit().ok());
    // Dropping the object after a commit must leave the target alone, so the checks come after
    // this.
    file->reset();
    EXPECT_EQ(read(target), expected);
    EXPECT_EQ(entries(), 1U);
}

TEST_F(ReplacingFileTest, AFileNeverCommittedLeavesTheEarlierOne) {
    const fs::path target = dir_ / "b.sql";
    write(target, "earlier");
    {
        // The inner scope destroys the object without a commit, which must remove the temporary
        // file.
        auto file = ReplacingFile::create(target.string(), "job2");
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE((*file)->write(std::string(10000, 'y')).ok());
        EXPECT_TRUE(fs::exists((*file)->temporary()));
    }
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ(entries(), 1U);
}

TEST_F(ReplacingFileTest, ErrorsNameTheTarget) {
    // The directory "missing" is never made, so create itself fails. The message has the target's
    // path, not that of the .part file.
    const std::string target = (dir_ / "missing" / "b.sql").string();
    auto file = ReplacingFile::create(target, "job3");
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.message(), "Could not write " + target + ": No such file or directory");
}

}  // namespace
}  // namespace quorv::db
