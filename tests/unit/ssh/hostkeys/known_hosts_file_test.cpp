// Replacing a known_hosts file with a rewritten text, on real files: unchanged texts write
// nothing, a replacement leaves a fresh backup and the file's mode, failures leave the file and
// no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "ssh/hostkeys/known_hosts_file.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::hostkeys {
namespace {

namespace fs = std::filesystem;
using quorv::test::read_file;
using quorv::test::write_file;

// Runs replace_known_hosts_file on a real folder in a temporary home and judges it by what is left
// on disk as well as by what it returns. The fixture writes a one-entry known_hosts before a test
// starts, and append builds the rewrite callback that receives the old text and returns the new
// one. names_in sorts the folder's names, so comparing them with an exact list also exposes a
// leftover temporary file. stat_of supplies the inode and the mode, which the text cannot show.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
}

class KnownHostsFileTest : public ::testing::Test {
  protected:
    KnownHostsFileTest() {
        fs::create_directories(folder);
        write_file(file, "old.test ssh-ed25519 AAAA1\n");
    }
    static KnownHostsRewrite append(std::string line) {
        // The line is captured by value because the callback runs after append has returned.
        return [line](std::string_view old_text) { return std::string(old_text) + line; };
    }

    quorv::test::TempHome home;
    // Members are initialised in declaration order: folder needs home, and file needs folder.
    fs::path folder = home.root() / "dot-ssh";
    fs::path file = folder / "known_hosts";
};

TEST_F(KnownHostsFileTest, AnUnchangedTextWritesNothing) {
    auto changed =
        replace_known_hosts_file(file, [](std::string_view old_text) { return std::string(old_text); });
    // The result has two layers: it converts to true when the call succeeded, and the bool inside
    // says whether anything was written.
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"known_hosts"}) << "no temporary file, no backup";
}

TEST_F(KnownHostsFileTest, AReplacementKeepsTheModeAndLinksThePreviousFileAsItsBackup) {
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Taken before the replacement, because afterwards this path may name a new inode. Finding the
    // old number under the backup's name proves a link, where equal text would also fit a copy.
    const ino_t previous = stat_of(file).st_ino;
    auto changed = replace_known_hosts_file(file, append("new.test ssh-ed25519 AAAA2\n"));
    ASSERT_TRUE(changed) << changed.message();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(read_file(file), "old.test ssh-ed25519 AAAA1\nnew.test ssh-ed25519 AAAA2\n");
    EXPECT_EQ(read_file(folder / "known_hosts.old"), "old.test ssh-ed25519 AAAA1\n");
    EXPECT_EQ(stat_of(folder / "known_hosts.old").st_ino, previous) << "a hard link where linking works";
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0644u);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"known_hosts", "known_hosts.old"}));
}

TEST_F(KnownHostsFileTest, AnExistingBackupIsReplacedByTheFilesPreviousText) {
    write_file(folder / "known_hosts.old", "an older backup\n");
    ASSERT_TRUE(replace_known_hosts_file(file, append("b\n")));
    ASSERT_TRUE(replace_known_hosts_file(file, append("c\n")));
    // The backup is one step behind the file: it lacks the second appended line and no longer
    // holds the text from before the first.
    EXPECT_EQ(read_file(folder / "known_hosts.old"), "old.test ssh-ed25519 AAAA1\nb\n");
    EXPECT_EQ(read_file(file), "old.test ssh-ed25519 AAAA1\nb\nc\n");
}

TEST_F(KnownHostsFileTest, AMissingFileIsNotFoundAndNothingIsCreated) {
    auto changed = replace_known_hosts_file(folder / "absent", append("x\n"));
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().is(Errc::not_found));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"known_hosts"});
}

TEST_F(KnownHostsFileTest, ABackupThatCannotBeRemovedLeavesTheFileAndNoTemporaryFile) {
    // A folder with something in it cannot be removed by a plain unlink or rmdir, even by root, so
    // this failure does not depend on permissions.
    fs::create_directories(folder / "known_hosts.old" / "inside");
    auto changed = replace_known_hosts_file(file, append("x\n"));
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.message().find("Cannot remove " + (folder / "known_hosts.old").string()),
              std::string::npos)
        << changed.message();
    EXPECT_EQ(read_file(file), "old.test ssh-ed25519 AAAA1\n");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"known_hosts", "known_hosts.old"}));
}

}  // namespace
}  // namespace quorv::ssh::hostkeys
