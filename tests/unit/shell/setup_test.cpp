/*
 * Exercises the start-up helpers that change the process environment and the user's folders: the
 * tools folder at the front of PATH, the private data folder, the removal of a leftover drag
 * folder, and the autostart entry. Cases that touch the disk work below a TempHome, so the user's
 * own files stay out of reach. PATH belongs to the whole process, so a case that changes it takes
 * a copy first and sets it back for the tests that follow. The drag folder cases delete for real,
 * and therefore check what must survive as well as what must go.
 */
#include "shell/setup.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "shell/autostart.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv::shell {
namespace {

// An empty PATH element means the current directory, so a stray colon would let programs be picked
// up from wherever the process stands. ":/usr/bin::/bin:" holds three of them (leading, doubled,
// trailing) and all are dropped. A tools folder already in PATH is not removed: "/d/tools:/bin"
// gets it a second time in front.
TEST(ToolsOnPath, ToolsFirstAndNeverAnEmptyElement) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"/usr/bin:/bin", "/d/tools:/usr/bin:/bin"},
        {"", "/d/tools"},
        {":/usr/bin::/bin:", "/d/tools:/usr/bin:/bin"},
        {"/d/tools:/bin", "/d/tools:/d/tools:/bin"},
    };
    for (const auto& [old, expected] : cases)
        EXPECT_EQ(path_with_tools_first("/d/tools", old), expected) << old;
}

TEST(ToolsOnPath, SetsTheProcessPathAndCreatesTheFolder) {
    test::TempHome home;
    const char* saved = std::getenv("PATH");
    // Copied into a string before PATH changes, because the pointer from getenv may not outlive a
    // later unsetenv or setenv.
    const std::string restore = saved ? saved : "";
    ::unsetenv("PATH");
    put_tools_first_on_path(home.data_dir());
    EXPECT_EQ(std::string(std::getenv("PATH")), (home.data_dir() / "tools").string());
    EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / "tools"));
    ::setenv("PATH", restore.c_str(), 1);
}

// The tools folder holds programs the application runs: only its owner may put them there.
TEST(ToolsOnPath, TheDataAndToolsFoldersAreTheOwnersAlone) {
    namespace fs = std::filesystem;
    test::TempHome home;
    const char* saved = std::getenv("PATH");
    const std::string restore = saved ? saved : "";
    // Removed first, so that the mode checked below is the one prepare_data_dir gives to a folder
    // it creates itself.
    fs::remove_all(home.data_dir());
    prepare_data_dir(home.data_dir());
    put_tools_first_on_path(home.data_dir());
    // Opened to everyone on purpose: the second call finds an existing folder and must narrow it
    // again, which a mode set only at creation would not do.
    fs::permissions(home.data_dir() / "tools", fs::perms::all, fs::perm_options::replace);
    put_tools_first_on_path(home.data_dir());
    ::setenv("PATH", restore.c_str(), 1);
    // The mask keeps the nine read, write and execute bits, so the comparison is with plain 0700.
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(home.data_dir()), fs::perms::owner_all);
    EXPECT_EQ(mode(home.data_dir() / "tools"), fs::perms::owner_all);
}

TEST(DragStaging, RemovedWithItsContentNeverCreated) {
    test::TempHome home;
    remove_drag_staging_folder(home.root());
    EXPECT_FALSE(std::filesystem::exists(home.root() / "quorv-drag"));
    test::write_file(home.root() / "quorv-drag/sub/file.txt", "x");
    remove_drag_staging_folder(home.root());
    EXPECT_FALSE(std::filesystem::exists(home.root() / "quorv-drag"));
    // A plain file of the same name is not a staging folder and stays where it is.
    test::write_file(home.root() / "plain/quorv-drag", "a file, not a folder");
    remove_drag_staging_folder(home.root() / "plain");
    EXPECT_TRUE(std::filesystem::exists(home.root() / "plain/quorv-drag"));
}

TEST(DragStaging, ALinkOrAnotherUsersFolderInItsPlaceIsLeftAlone) {
    test::TempHome home;
    test::write_file(home.root() / "elsewhere/keep.txt", "keep");
    std::filesystem::create_directories(home.root() / "linked");
    // Following this link would delete keep.txt outside the given root, so both the link and the
    // file behind it are checked.
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", home.root() / "linked/quorv-drag");
    remove_drag_staging_folder(home.root() / "linked");
    EXPECT_TRUE(std::filesystem::is_symlink(home.root() / "linked/quorv-drag"));
    EXPECT_TRUE(std::filesystem::exists(home.root() / "elsewhere/keep.txt"));
    test::write_file(home.root() / "foreign/quorv-drag/theirs.txt", "theirs");
    // Only a privileged process can give a folder to another user; without that the last check
    // cannot be set up.
    if (::chown((home.root() / "foreign/quorv-drag").c_str(), 65534, 65534) != 0)
        QUORV_SKIP_UNLESS_CI("giving a folder away needs root");
    remove_drag_staging_folder(home.root() / "foreign");
    EXPECT_TRUE(std::filesystem::exists(home.root() / "foreign/quorv-drag/theirs.txt"));
}

TEST(DataDir, CreatedWithParents) {
    test::TempHome home;
    prepare_data_dir(home.root() / "a/b/com.quorv.app");
    EXPECT_TRUE(std::filesystem::is_directory(home.root() / "a/b/com.quorv.app"));
    // The path holds one quote and one backslash, and each gains a backslash in front, inside the
    // surrounding quotes.
    EXPECT_EQ(debug_quoted("/x/a\"b\\c"), R"("/x/a\"b\\c")");
}

TEST(Autostart, EntryWrittenAndRemoved) {
    test::TempHome home;
    EXPECT_EQ(autostart_entry_path(), home.root() / "home/.config/autostart/quorv.desktop");
    EXPECT_FALSE(autostart_enabled());
    ASSERT_TRUE(enable_autostart("/opt/Quorv App/quorv"));
    EXPECT_TRUE(autostart_enabled());
    const std::string entry = test::read_file(autostart_entry_path());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    // The path has a space: without the quotes a desktop would take "/opt/Quorv" as the program
    // and the rest as an argument.
    EXPECT_NE(entry.find("Exec=\"/opt/Quorv App/quorv\"\n"), std::string::npos);
    ASSERT_TRUE(disable_autostart());
    EXPECT_FALSE(autostart_enabled());
    EXPECT_TRUE(disable_autostart()) << "removing an absent entry is not a failure";
}

}  // namespace
}  // namespace quorv::shell
