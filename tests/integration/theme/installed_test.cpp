// The installed themes folder: listing with its two warnings, and removal by id.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>

#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "theme/document.hpp"
#include "theme/installed.hpp"
#include "theme_support.hpp"

namespace quorv::theme {
namespace {

using testing::full_theme;
using testing::theme_text;

// Runs the listing, removal and writing of themes against real files in the themes folder of a
// temporary home. The tests place files with put or write_theme_file, call the function under
// test, and then look at the returned themes, the captured log or the folder itself. The helper
// listed_ids gives the ids found inside the documents, not the file names, and sorts them because
// a directory is read in no fixed order. GoogleTest builds a new fixture object, and with it a new
// home_, for each test.
class InstalledThemes : public ::testing::Test {
  protected:
    std::filesystem::path dir() const { return home_.data_dir() / "themes"; }
    void put(const std::string& name, const std::string& text) { test::write_file(dir() / name, text); }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& t : list_installed_themes(home_.data_dir()))
            ids.emplace_back(t.as_object().at("id").as_string());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    test::TempHome home_;
};

TEST_F(InstalledThemes, OnlyValidJsonFilesAreListedAndBadOnesAreNamedInTheLog) {
    auto& log = test::LogCapture::get("debug");
    // The capture is obtained by reference from a static function, so it is cleared before the
    // listing to keep earlier messages out of the exact counts below.
    log.clear();
    auto a = full_theme("a");
    a["author"] = "kept along";
    put("a.json", theme_text(a));
    auto b = full_theme("b");
    b.erase("terminal");
    put("b.json", theme_text(b));
    put("c.json", "{ not json");
    // The extension is matched by exact case. This theme is valid, so its absence from the result
    // can only come from the file name.
    put("d.JSON", theme_text(full_theme("d")));
    put("notes.txt", theme_text(full_theme("n")));

    auto themes = list_installed_themes(home_.data_dir());
    ASSERT_EQ(themes.size(), 1u);
    // The whole document is compared, not just its id, so a listing that kept only the known
    // fields would fail here.
    EXPECT_EQ(themes[0], boost::json::value(a));  // extra keys travel along

    const std::string b_path = "\"" + (dir() / "b.json").string() + "\"";
    const std::string c_path = "\"" + (dir() / "c.json").string() + "\"";
    // The bare count and the count with the path belong together: the first shows there is exactly
    // one such warning, the second that it is about this file.
    EXPECT_EQ(log.count("Skipping unreadable theme"), 1u);
    EXPECT_EQ(log.count("Skipping unreadable theme " + c_path), 1u);
    EXPECT_EQ(log.count("Skipping invalid theme"), 1u);
    EXPECT_EQ(log.count("Skipping invalid theme " + b_path + ": Missing \"terminal\""), 1u);
    // Files with another extension are passed over without a word, even at debug level.
    EXPECT_EQ(log.count("d.JSON"), 0u);
    EXPECT_EQ(log.count("notes.txt"), 0u);
}

// A file longer than any theme may be is skipped after the cap's bytes are read, even one whose
// text is a valid theme (a huge file in the folder never fills memory).
TEST_F(InstalledThemes, AFileLongerThanAThemeMayBeIsSkippedAndNamed) {
    auto& log = test::LogCapture::get("debug");
    log.clear();
    put("small.json", theme_text(full_theme("small")));
    // The padding alone is as long as the cap, so with the theme's own text the file is over it.
    // Spaces after a JSON value are allowed, which leaves the length as the only reason to skip
    // the file.
    put("padded.json", theme_text(full_theme("padded")) + std::string(kMaxThemeBytes, ' '));
    const auto path = dir() / "sparse.json";
    // resize_file works only on an existing file, so an empty one is created first.
    test::write_file(path, "");
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);  // 1 GiB, sparse

    EXPECT_EQ(listed_ids(), std::vector<std::string>{"small"});
    EXPECT_EQ(
        log.count("Skipping theme \"" + (dir() / "padded.json").string() + "\": longer than 262144 bytes"),
        1u);
    EXPECT_EQ(log.count("sparse.json\": longer than"), 1u);
}

TEST_F(InstalledThemes, EdgesOfTheFolder) {
    EXPECT_TRUE(list_installed_themes(home_.data_dir()).empty());  // no folder at all
    std::filesystem::create_directories(dir() / "folder.json");    // a folder is skipped silently
    // Whitespace after the document is accepted, while the single "x" in the next file makes the
    // whole text invalid.
    put("trailing.json", theme_text(full_theme("trailing")) + " \t\r\n");
    put("garbage-after.json", theme_text(full_theme("garbage")) + "x");
    std::string latin1 = theme_text(full_theme("latin1"));
    // Five letters are replaced by four bytes. In UTF-8 the byte E8 must be followed by two
    // continuation bytes, and "m" is not one, so the text is malformed although its JSON structure
    // is intact.
    latin1.replace(latin1.find("Theme latin1"), 5, "Th\xE8me");  // not UTF-8
    put("latin1.json", latin1);
    // std::filesystem takes a name that only begins with a dot as all stem, so extension() is
    // empty here and the valid theme is not listed.
    put(".json", theme_text(full_theme("hidden")));  // no extension at all
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"trailing"});
}

TEST_F(InstalledThemes, RemovalGoesByFileNameNotByTheIdInside) {
    put("x.json", theme_text(full_theme("y")));
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"y"});
    // Removing "y" succeeds because there is no y.json, which counts as already removed; the file
    // whose document carries that id must stay.
    EXPECT_TRUE(uninstall_theme(home_.data_dir(), "y").ok());
    EXPECT_TRUE(std::filesystem::exists(dir() / "x.json"));
    EXPECT_TRUE(uninstall_theme(home_.data_dir(), "x").ok());
    EXPECT_FALSE(std::filesystem::exists(dir() / "x.json"));
    EXPECT_TRUE(uninstall_theme(home_.data_dir(), "x").ok());  // twice is fine
    EXPECT_TRUE(uninstall_theme(home_.data_dir(), "never-there").ok());
}

TEST_F(InstalledThemes, BadIdsTouchNothing) {
    put("settings.json", theme_text(full_theme("settings")));
    // The file a.b.json really exists, so the refusal of "a.b" comes from the id rule and not from
    // a missing file.
    put("a.b.json", theme_text(full_theme("ab")));
    // This is the file that "../settings" would reach from the themes folder, and the checks after
    // the loop make sure it is still there.
    test::write_file(home_.data_dir() / "settings.json", "{}");
    for (std::string id : {"../settings", "a.b", "my theme", ""}) {
        auto removed = uninstall_theme(home_.data_dir(), id);
        ASSERT_FALSE(removed.ok()) << id;
        EXPECT_EQ(removed.message(), "Invalid theme id '" + id + "'");
    }
    EXPECT_TRUE(std::filesystem::exists(home_.data_dir() / "settings.json"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "a.b.json"));
    EXPECT_TRUE(uninstall_theme(home_.data_dir(), "ocean_2-dark").ok());
}

TEST_F(InstalledThemes, ADirectoryInPlaceOfAThemeIsNotRemoved) {
    // The directory is empty on purpose: std::filesystem::remove would delete an empty directory,
    // so success here would mean the kind of entry was not checked.
    std::filesystem::create_directories(dir() / "odd.json");
    auto removed = uninstall_theme(home_.data_dir(), "odd");
    ASSERT_FALSE(removed.ok());
    // Only the beginning of the message is fixed, and the rest is printed if the check fails.
    EXPECT_TRUE(removed.message().starts_with("Cannot remove theme: ")) << removed.message();
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "odd.json"));
}

TEST_F(InstalledThemes, WritingReplacesTheFileWhole) {
    // The first text is the longer one, so overwriting it in place without truncation would leave
    // its tail behind "second".
    ASSERT_TRUE(write_theme_file(home_.data_dir(), "w", "first version, longer than the second").ok());
    ASSERT_TRUE(write_theme_file(home_.data_dir(), "w", "second").ok());
    EXPECT_EQ(test::read_file(dir() / "w.json"), "second");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"w.json"});  // no temporary file left behind
}

// The file is replaced, never written through: a link in its place does not carry the theme
// into the file it points at.
TEST_F(InstalledThemes, WritingReplacesALinkNotItsTarget) {
    test::write_file(home_.data_dir() / "settings.json", "precious");
    std::filesystem::create_directories(dir());
    // The link sits exactly where the theme "l" is to be written, so opening that path for writing
    // would follow it into settings.json.
    std::filesystem::create_symlink(home_.data_dir() / "settings.json", dir() / "l.json");
    ASSERT_TRUE(write_theme_file(home_.data_dir(), "l", "theme").ok());
    EXPECT_EQ(test::read_file(home_.data_dir() / "settings.json"), "precious");
    // is_symlink looks at the entry itself without following it. Together with the checks around
    // it, this shows that the link was replaced by a regular file and its target kept its content.
    EXPECT_FALSE(std::filesystem::is_symlink(dir() / "l.json"));
    EXPECT_EQ(test::read_file(dir() / "l.json"), "theme");
}

}  // namespace
}  // namespace quorv::theme
