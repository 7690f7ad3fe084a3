// The recipe library folder: listing (skipped files and their warnings, the order), reading,
// saving, deleting, and the origin file beside an installed recipe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "recipe/library.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace quorv::recipe {
namespace {

namespace fs = std::filesystem;

// Gives the smallest header that parses, with the script following right after the closing line.
std::string recipe_text(const std::string& id, const std::string& name, const std::string& script = "ls\n") {
    return "#!/bin/bash\n# @quorv-recipe\n# id: " + id + "\n# name: " + name + "\n# @end\n" + script;
}

class RecipeLibrary : public ::testing::Test {
  protected:
    // The members are initialised in the order they are declared and each builds on the one
    // before, so this order must stay. GoogleTest makes a new fixture for each test, so each one
    // starts with its own home.
    test::TempHome home;
    fs::path data = home.data_dir();
    fs::path dir = data / "recipes";

    // Keeps the order of the listing, which the ordering test depends on.
    std::vector<std::string> listed_names() {
        std::vector<std::string> names;
        for (const Recipe& r : list_recipes(data)) names.push_back(r.name);
        return names;
    }
};

TEST_F(RecipeLibrary, NoFolder) {
    test::LogCapture& log = test::LogCapture::get();
    // The capture is shared between tests, so messages logged earlier have to go before anything
    // is counted.
    log.clear();
    EXPECT_TRUE(list_recipes(data).empty());
    EXPECT_EQ(log.count("recipe"), 0u);
    auto read = read_recipe(data, "absent");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.message(), "Cannot read recipe: No such file or directory");
    // Deleting a recipe that is not there counts as success, while reading it is an error. Neither
    // call creates the folder.
    EXPECT_TRUE(delete_recipe(data, "absent").ok());
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(RecipeLibrary, IdsThatAreNoPaths) {
    // The id becomes a file name, so separators and dots are refused, as are capitals and a
    // leading hyphen. The message is about the id and not about a file that cannot be read, for
    // reading and deleting alike.
    for (const std::string id : {"../x", "a.b", "a/b", "a\\b", "Ab", "-a"}) {
        const std::string message =
            "Invalid recipe id '" + id + "': use lowercase letters, digits and hyphens";
        auto read = read_recipe(data, id);
        ASSERT_FALSE(read) << id;
        EXPECT_EQ(read.message(), message);
        EXPECT_EQ(delete_recipe(data, id).message(), message);
    }
}

TEST_F(RecipeLibrary, ListingSkipsWhatItCannotUse) {
    test::write_file(dir / "good.sh", recipe_text("good", "Good"));
    // The blank line ends the header early, so the closing line after it no longer counts.
    test::write_file(dir / "broken.sh", "# @quorv-recipe\n# id: broken\n\n# @end\n");
    // A lone 0xE9 byte is not valid UTF-8, so the file is reported as unreadable and not as an
    // invalid recipe.
    test::write_file(dir / "latin1.sh", recipe_text("latin1", "Caf\xE9"));
    test::write_file(dir / "notes.txt", recipe_text("notes", "Notes"));
    test::write_file(dir / "good.sh.bak", recipe_text("bak", "Backup"));
    // The extension is matched with its case, so this one is passed over.
    test::write_file(dir / "upper.SH", recipe_text("upper", "Upper"));
    test::write_file(dir / ".sh", recipe_text("dot", "Dot"));
    fs::create_directories(dir / "sub.sh");
    test::LogCapture& log = test::LogCapture::get();
    log.clear();
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Good"}));
    EXPECT_EQ(
        log.count({"Skipping invalid recipe", "broken.sh", "Recipe header is never closed with `# @end`"}),
        1u);
    EXPECT_EQ(log.count({"Skipping unreadable recipe", "latin1.sh"}), 1u);
    // Two warnings in total means that the other names and the folder sub.sh were passed over
    // silently: a warning is for a .sh file that fails to load.
    EXPECT_EQ(log.count("Skipping"), 2u);
}

TEST_F(RecipeLibrary, OrderByLowerCasedName) {
    // Saved out of order, so the result cannot come from the order of creation.
    ASSERT_TRUE(save_recipe(data, recipe_text("b", "beta")));
    ASSERT_TRUE(save_recipe(data, recipe_text("c", "\xC3\x89tude")));  // Étude
    ASSERT_TRUE(save_recipe(data, recipe_text("a", "Alpha")));
    ASSERT_TRUE(save_recipe(data, recipe_text("d", "alpha")));
    const auto names = listed_names();
    ASSERT_EQ(names.size(), 4u);
    // The two spellings of alpha are equal once lower-cased and their mutual order is left open,
    // so the checks begin at index 2. The last name starts with byte 0xC3, above any ASCII letter,
    // and so comes after beta.
    EXPECT_EQ(names[2], "beta");
    EXPECT_EQ(names[3], "\xC3\x89tude");
}

TEST_F(RecipeLibrary, FileNameAndHeaderIdDiffer) {
    test::write_file(dir / "other.sh", recipe_text("inner", "Inner"));
    const auto listed = list_recipes(data);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "inner");
    // The listing takes the id from the header, but reading looks for a file named after the id,
    // and inner.sh does not exist.
    EXPECT_FALSE(read_recipe(data, "inner"));
}

TEST_F(RecipeLibrary, SaveWritesTheTextOrNothing) {
    auto bad = save_recipe(data, "# @quorv-recipe\n# id: x\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "Recipe header is never closed with `# @end`");
    // The header is checked before anything is written, so a refused text does not even leave the
    // folder behind.
    EXPECT_FALSE(fs::exists(dir));
    const std::string text = recipe_text("disk", "Disk", "df -h\r\n");
    auto saved = save_recipe(data, text);
    ASSERT_TRUE(saved) << saved.message();
    // The file is named after the id in the header, and the text is stored byte for byte,
    // including the CR LF.
    EXPECT_EQ(test::read_file(dir / "disk.sh"), text);
    EXPECT_EQ(saved->origin, Origin(origin::Local{}));
}

TEST_F(RecipeLibrary, OriginFile) {
    ASSERT_TRUE(save_recipe(data, recipe_text("disk", "Disk")));
    // The 64 characters have the length of a SHA-256 digest in hex.
    const Origin registry = origin::Registry{"github.com/x/recipes", std::string(64, 'a')};
    ASSERT_TRUE(store_registry_recipe(data, "disk", registry).ok());
    EXPECT_EQ(test::read_file(dir / ".disk.origin.json"),
              "{\n  \"kind\": \"registry\",\n  \"repo\": \"github.com/x/recipes\",\n  \"sha256\": \"" +
                  std::string(64, 'a') + "\"\n}");
    EXPECT_EQ(read_recipe(data, "disk")->origin, registry);
    EXPECT_EQ(list_recipes(data).at(0).origin, registry);
    // Saving again keeps the recorded origin for later reads.
    auto saved = save_recipe(data, recipe_text("disk", "Disk", "du\n"));
    ASSERT_TRUE(saved);
    // The value returned by saving says local even here; the recorded origin appears when the
    // recipe is read again.
    EXPECT_EQ(saved->origin, Origin(origin::Local{}));
    EXPECT_EQ(read_recipe(data, "disk")->origin, registry);

    // A damaged origin counts as local.
    const Origin local = origin::Local{};
    // In turn: no JSON at all, a registry origin without its sha256, an unknown kind, and text
    // after the object. None of them is an error for the caller.
    for (const std::string bad :
         {"not json", R"({"kind":"registry","repo":"r"})", R"({"kind":"cloud"})", R"({"kind":"local"} x)"}) {
        test::write_file(dir / ".disk.origin.json", bad);
        EXPECT_EQ(read_recipe_origin(data, "disk"), local) << bad;
    }
    test::write_file(dir / ".disk.origin.json", "  {\"kind\":\"local\"}\n");
    EXPECT_EQ(read_recipe_origin(data, "disk"), local);

    // Deleting takes the origin file along; if it stayed, a later recipe with the same id would
    // inherit it.
    ASSERT_TRUE(delete_recipe(data, "disk").ok());
    EXPECT_FALSE(fs::exists(dir / "disk.sh"));
    EXPECT_FALSE(fs::exists(dir / ".disk.origin.json"));
    // Only the origin file left: deleting removes it and succeeds.
    test::write_file(dir / ".gone.origin.json", "{}");
    EXPECT_TRUE(delete_recipe(data, "gone").ok());
    EXPECT_FALSE(fs::exists(dir / ".gone.origin.json"));
}

}  // namespace
}  // namespace quorv::recipe
