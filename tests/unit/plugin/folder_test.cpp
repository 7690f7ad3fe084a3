// The plugins folder: made the owner's alone (0700) like the rest of the data folder, an existing
// one in the data folder tightened; a folder the user points the manager at is made 0700 where it
// is missing and left as it is where it exists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "plugin/manager.hpp"
#include "support/temp_home.hpp"

namespace quorv::plugin {
namespace {

namespace fs = std::filesystem;

fs::perms mode(const fs::path& p) {
    return fs::status(p).permissions() & fs::perms::all;
}

constexpr fs::perms kShared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;

class PluginFolder : public ::testing::Test {
  protected:
    void SetUp() override { old_mask_ = ::umask(022); }
    void TearDown() override { ::umask(old_mask_); }
    test::TempHome home;
    mode_t old_mask_ = 0;
};

TEST_F(PluginFolder, TheDataFoldersPluginsFolderIsTheOwnersAlone) {
    const fs::path fresh = home.data_dir() / "plugins";
    PluginManager made(fresh);
    EXPECT_EQ(mode(fresh), fs::perms::owner_all);

    const fs::path loose = home.root() / "loose" / "plugins";
    fs::create_directories(loose);
    fs::permissions(loose, kShared, fs::perm_options::replace);
    PluginManager tightened(loose);
    EXPECT_EQ(mode(loose), fs::perms::owner_all);
}

TEST_F(PluginFolder, AChosenFolderIsMadePrivateWhereMissingAndKeptWhereItExists) {
    PluginManager manager(home.data_dir() / "plugins");
    const fs::path chosen = home.root() / "work" / "lua" / "plugins";
    ASSERT_TRUE(manager.set_plugins_dir(chosen).ok());
    EXPECT_EQ(manager.plugins_dir(), chosen);
    for (const fs::path& made : {home.root() / "work", home.root() / "work" / "lua", chosen})
        EXPECT_EQ(mode(made), fs::perms::owner_all) << made;

    const fs::path existing = home.root() / "shared-plugins";
    fs::create_directories(existing);
    fs::permissions(existing, kShared, fs::perm_options::replace);
    ASSERT_TRUE(manager.set_plugins_dir(existing).ok());
    EXPECT_EQ(mode(existing), kShared);

    const fs::path under_a_file = home.root() / "a-file" / "plugins";
    std::ofstream(home.root() / "a-file") << "x";
    EXPECT_FALSE(manager.set_plugins_dir(under_a_file).ok());
    EXPECT_EQ(manager.plugins_dir(), existing);
}

}  // namespace
}  // namespace quorv::plugin
