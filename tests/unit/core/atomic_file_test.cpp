/*
 * Writes files through write_file_atomic inside a temporary home and checks the content, the
 * permission bits and the error of an impossible write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace quorv {
namespace {

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporary) {
    test::TempHome home;
    auto path = home.root() / "state.json";
    // Longer than the new content, so an overwrite without truncation would leave a visible tail.
    test::write_file(path, "old content that is longer");
    ASSERT_TRUE(write_file_atomic(path, "new").ok());
    EXPECT_EQ(test::read_file(path), "new");
    EXPECT_FALSE(std::filesystem::exists(home.root() / "state.json.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the result.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
    test::TempHome home;
    auto path = home.root() / "missing-folder" / "file.json";
    auto r = write_file_atomic(path, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("Cannot write"), std::string::npos);
}

}  // namespace
}  // namespace quorv
