// The tools folder: which version texts are usable, which folders count as installed versions and
// in what order, the executable's replacing write, and the records' JSON.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "peers/process.hpp"
#include "records/records.hpp"
#include "toolchain/status.hpp"
#include "toolchain/tofu_binary.hpp"
#include "toolchain/tofu_install.hpp"

namespace quorv::toolchain {
namespace {

namespace fs = std::filesystem;

// Exercises the tools folder on real temporary directories: version texts, the listing of
// installed versions, the executable's write and the JSON of the status records. This helper
// creates parent folders as needed and sets up the files that the listing and writing tests start
// from. Its ASSERT leaves only the helper, so a test that calls it carries on after a failed open.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(VersionText, UsableOnlyAsOneFolderName) {
    for (const char* good : {"1.8.0", "1.10.0-rc1", "1.0.0+build_2", "v1"})
        EXPECT_TRUE(is_usable_version(good)) << good;
    // A version becomes a folder name, so separators, the dot folders, blanks, control characters
    // and bytes outside ASCII are refused.
    for (const char* bad : {"", ".", "..", "1.8.0/..", "..\\x", "1 8", "1.8.0\n", "\xc3\xa9"})
        EXPECT_FALSE(is_usable_version(bad)) << bad;
    EXPECT_EQ(strip_leading_v("vv1.8.0"), "1.8.0");
    EXPECT_EQ(strip_leading_v("1.8.0v"), "1.8.0v");
    EXPECT_EQ(installed_tofu_exe("/d", "1.8.0"), fs::path("/d/tools/opentofu/1.8.0/tofu"));
    // An unusable version gives no path at all, so `../x` cannot lead out of the tools folder.
    EXPECT_EQ(installed_tofu_exe("/d", "../x"), std::nullopt);
}

TEST(InstalledVersions, NewestFirstAndOnlyFoldersHoldingTheFile) {
    testpeers::TempDir data("quorvtofu");
    const fs::path tools = opentofu_tools_dir(data.path());
    for (const char* v : {"1.9.1", "1.10.0-rc1", "1.10.0", "1.2", "1.2.0"}) write(tools / v / "tofu", "x");
    fs::create_directories(tools / "2.0.0" / "tofu");  // a folder named like the file
    write(tools / "3.0.0" / "other", "x");
    write(tools / "plain-file", "x");
    // Parts compare as numbers, so 1.10.0 is newer than 1.9.1; a release goes before its own rc1,
    // and 1.2.0 before 1.2. The entries 2.0.0, 3.0.0 and plain-file are left out because none
    // holds a regular file named `tofu`.
    EXPECT_EQ(installed_tofu_versions(data.path()),
              (std::vector<std::string>{"1.10.0", "1.10.0-rc1", "1.9.1", "1.2.0", "1.2"}));
    // A data folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(installed_tofu_versions(data.path() / "nothing").empty());
}

TEST(WriteExecutable, ReplacesWholeWithMode0755AndLeavesNoTemporaryFile) {
    testpeers::TempDir dir("quorvexe");
    const fs::path target = dir.path() / "tofu";
    write(target, "old");
    ASSERT_TRUE(write_executable(target, "#!/bin/sh\necho new\n").ok());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The new text is 10 bytes for the first line and 9 for the second.
    EXPECT_EQ(st.st_size, 19);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Only the target may remain; a leftover temporary file would make this 2.
    EXPECT_EQ(entries, 1u);
    // The parent folder is not created by the write, so this fails and the system's reason appears
    // in the message.
    const Status failed = write_executable(dir.path() / "missing" / "tofu", "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("No such file or directory"), std::string::npos) << failed.message();
}

TEST(ToolRecords, EveryKeyInOrderAbsentTextsAsNull) {
    ToolInstallStatus empty;
    EXPECT_EQ(
        records::to_json(empty),
        R"({"installed":false,"version":null,"path":null,"warning":null,"localUnsupported":false,"wsl":false})");
    const InstallProgress last{"tofu", "1.8.0", true, true};
    EXPECT_EQ(records::to_json(last), R"({"tool":"tofu","message":"1.8.0","done":true,"success":true})");
}

}  // namespace
}  // namespace quorv::toolchain
