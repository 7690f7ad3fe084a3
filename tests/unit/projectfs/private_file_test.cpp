// The private short-lived files: made 0600 in a 0700 "tmp" (made, or narrowed when it is wider),
// holding exactly what was given, never through a link, and gone when their owner goes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "projectfs/private_file.hpp"

namespace quorv::projectfs {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a link would show its own mode, not its target's. The mask drops the file
// type bits, which lets the result be compared with 0700 or 0600. If lstat fails the result is 0,
// which matches neither.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The process id in the folder's name keeps test processes running side by side apart. The
// destructor clears the folder even after a failed assertion.
class PrivateFiles : public ::testing::Test {
  protected:
    PrivateFiles() { fs::create_directories(data_dir); }
    ~PrivateFiles() override { fs::remove_all(data_dir); }
    fs::path data_dir = fs::temp_directory_path() / ("quorv-private-" + std::to_string(::getpid()));
};

TEST_F(PrivateFiles, MadePrivateInAPrivateFolderAndRemovedWithTheirOwner) {
    // The first pass has no "tmp", so create must make it; the second starts with one at 0755,
    // which must be narrowed to 0700.
    for (const bool folder_was_wide : {false, true}) {
        fs::remove_all(data_dir / "tmp");
        if (folder_was_wide) {
            fs::create_directories(data_dir / "tmp");
            ::chmod((data_dir / "tmp").c_str(), 0755);
        }
        // Declared outside the block so the path can still be checked once the owner is gone.
        fs::path seen;
        {
            Result<PrivateFile> made = PrivateFile::create(data_dir, "kubeconfig-", "apiVersion: v1\n");
            ASSERT_TRUE(made) << made.message();
            // The optional lets the test destroy the moved-from owner on its own, while the new
            // owner lives on.
            std::optional<PrivateFile> file(std::move(*made));
            seen = file->path();
            EXPECT_EQ(seen.parent_path(), data_dir / "tmp");
            EXPECT_TRUE(seen.filename().string().starts_with("kubeconfig-"));
            EXPECT_EQ(mode_of(data_dir / "tmp"), 0700u);
            EXPECT_EQ(mode_of(seen), 0600u);
            std::ifstream in(seen);
            std::stringstream body;
            body << in.rdbuf();
            EXPECT_EQ(body.str(), "apiVersion: v1\n");
            // Moved on, still one file, removed once.
            PrivateFile moved = std::move(*file);
            // Destroying the moved-from object must not delete the file; that happens when `moved`
            // leaves the block.
            file.reset();
            EXPECT_TRUE(fs::exists(seen));
        }
        EXPECT_FALSE(fs::exists(seen)) << "left behind: " << seen;
    }
}

TEST_F(PrivateFiles, ATmpThatIsALinkOrAFileIsRefused) {
    const fs::path elsewhere = data_dir / "elsewhere";
    fs::create_directories(elsewhere);
    // The link leads to a real folder of the same user, and is refused all the same. The target
    // staying empty shows that nothing was written through it.
    fs::create_directory_symlink(elsewhere, data_dir / "tmp");
    Result<PrivateFile> through_link = PrivateFile::create(data_dir, "kubeconfig-", "x");
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.message(),
              "the temporary folder is not a folder of this user: " + (data_dir / "tmp").string());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Removes the link itself, not its target, so that a plain file can take the name.
    fs::remove(data_dir / "tmp");
    std::ofstream(data_dir / "tmp") << "a file";
    EXPECT_FALSE(PrivateFile::create(data_dir, "kubeconfig-", "x"));
}

}  // namespace
}  // namespace quorv::projectfs
