// The staging folder of dragged files: where it lives, that it is private, and that a folder
// someone else could have put in its place (a link, another user's folder) is never used.
#include "dragout/staging.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv::dragout {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(UserTempFolder, RuntimeFolderFirstThenTmpdirThenTmp) {
    test::TempHome home;
    const auto run = home.root() / "run";
    const auto tmp = home.root() / "tmp";
    fs::create_directories(run);
    fs::create_directories(tmp);
    EXPECT_EQ(user_temp_folder(env_of({{"XDG_RUNTIME_DIR", run.string()}, {"TMPDIR", tmp.string()}})), run);
    EXPECT_EQ(user_temp_folder(env_of({{"TMPDIR", tmp.string()}})), tmp);
    // A relative, empty or missing folder does not count.
    EXPECT_EQ(user_temp_folder(env_of({{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", tmp.string()}})), tmp);
    EXPECT_EQ(user_temp_folder(env_of({{"XDG_RUNTIME_DIR", (home.root() / "gone").string()}})),
              fs::path("/tmp"));
    EXPECT_EQ(user_temp_folder(env_of({{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", ""}})), fs::path("/tmp"));
}

TEST(StagingFolder, CreatedPrivateAndNarrowedWhenOpen) {
    test::TempHome home;
    ::umask(022);
    auto staging = open_staging_folder(home.root());
    ASSERT_TRUE(staging) << staging.message();
    EXPECT_EQ(*staging, home.root() / "quorv-drag");
    EXPECT_EQ(mode_of(*staging), 0700u);
    ASSERT_EQ(::chmod(staging->c_str(), 0777), 0);
    ASSERT_TRUE(open_staging_folder(home.root()));
    EXPECT_EQ(mode_of(*staging), 0700u);
}

TEST(StagingFolder, LinksFilesAndOtherUsersFoldersAreRefused) {
    test::TempHome home;
    // A link to a folder the attacker controls.
    const auto elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    const auto linked = home.root() / "linked";
    fs::create_directories(linked);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    fs::create_directory_symlink(elsewhere, linked / "quorv-drag");
    auto refused = open_staging_folder(linked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "The drag staging folder " + (linked / "quorv-drag").string() +
                                     " is a symbolic link; it is not used.");
    EXPECT_EQ(mode_of(elsewhere), 0755u);  // not taken over through the link
    // A file in its place.
    const auto plain = home.root() / "plain";
    test::write_file(plain / "quorv-drag", "x");
    auto not_folder = open_staging_folder(plain);
    ASSERT_FALSE(not_folder);
    EXPECT_NE(not_folder.message().find("is not a folder"), std::string::npos) << not_folder.message();
    // Another user's folder (this needs the right to give it away).
    const auto foreign = home.root() / "foreign";
    fs::create_directories(foreign / "quorv-drag");
    if (::chown((foreign / "quorv-drag").c_str(), 65534, 65534) != 0)
        QUORV_SKIP_UNLESS_CI("cannot give a folder away");
    auto theirs = open_staging_folder(foreign);
    ASSERT_FALSE(theirs);
    EXPECT_EQ(theirs.message(), "The drag staging folder " + (foreign / "quorv-drag").string() +
                                    " belongs to another user; it is not used.");
    // The file folders inside are checked the same way.
    auto staging = open_staging_folder(home.root());
    ASSERT_TRUE(staging);
    const auto folder = *staging / drag_folder_name("c1", "/etc/hosts");
    fs::create_directory_symlink(elsewhere, folder);
    auto inner = staged_file_path(*staging, "c1", "/etc/hosts", "hosts");
    ASSERT_FALSE(inner);
    EXPECT_NE(inner.message().find("is a symbolic link"), std::string::npos) << inner.message();
}

TEST(StagingFolder, StartUpCleaningLeavesLinksAndOtherUsersFoldersAlone) {
    test::TempHome home;
    const auto elsewhere = home.root() / "elsewhere";
    test::write_file(elsewhere / "keep.txt", "keep");
    const auto linked = home.root() / "linked";
    fs::create_directories(linked);
    fs::create_directory_symlink(elsewhere, linked / "quorv-drag");
    remove_staging_folder(linked);
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(linked / "quorv-drag"));

    const auto foreign = home.root() / "foreign";
    test::write_file(foreign / "quorv-drag/theirs.txt", "theirs");
    if (::chown((foreign / "quorv-drag").c_str(), 65534, 65534) == 0) {
        remove_staging_folder(foreign);
        EXPECT_TRUE(fs::exists(foreign / "quorv-drag/theirs.txt"));
    }
    test::write_file(home.root() / "quorv-drag/a/b.txt", "ours");
    remove_staging_folder(home.root());
    EXPECT_FALSE(fs::exists(home.root() / "quorv-drag"));
}

TEST(StagedFilePath, LayoutOfHashFolderAndCleanName) {
    test::TempHome home;
    auto staging = open_staging_folder(home.root());
    ASSERT_TRUE(staging);
    auto path = staged_file_path(*staging, "conn-1", "/var/log/sys log", "sys log");
    ASSERT_TRUE(path) << path.message();
    EXPECT_EQ(*path, *staging / drag_folder_name("conn-1", "/var/log/sys log") / "sys_log");
    EXPECT_EQ(mode_of(path->parent_path()), 0700u);
}

TEST(DragFolderName, FnvOneAThirtyTwoBitsInEightHexDigits) {
    // Hashes of "<id> <path>" (checked against an independent FNV-1a): the space always joins
    // them, so id "a b" with path "c" and id "a" with path "b c" share a folder, as the page's do.
    const std::pair<std::pair<std::string_view, std::string_view>, std::string_view> cases[] = {
        {{"", ""}, "250c8f7f"},
        {{"a", "b"}, "10a3f9f2"},
        {{"conn-1", "/var/log/syslog"}, "012ebe24"},
        {{"x", "/a"}, "45c6e74d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(drag_folder_name(in.first, in.second), out) << in.first;
    EXPECT_EQ(drag_folder_name("a b", "c"), drag_folder_name("a", "b c"));
}

TEST(DragFileName, UnsafeCharactersLeadingDotsAndLength) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"report.txt", "report.txt"},
        {"a b-c", "a_b_c"},
        {R"(x\y/z:w*?"<>|)", "x_y_z_w______"},
        {".bashrc", "_bashrc"},
        {"...hidden", "_hidden"},
        {"", "file"},
        {"it's $x `y`", "it's_$x_`y`"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(drag_file_name(in), out) << in;
    EXPECT_EQ(drag_file_name(std::string(300, 'n')), std::string(200, 'n'));
    // 199 letters and a two-byte character make 200 characters, kept whole; one more is cut.
    const std::string wide = fmt::format("{}\xc3\xa9", std::string(199, 'n'));
    EXPECT_EQ(drag_file_name(wide), wide);
    EXPECT_EQ(drag_file_name(fmt::format("{}\xc3\xa9", wide)), wide);
}

}  // namespace
}  // namespace quorv::dragout
