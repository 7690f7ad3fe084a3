// The recipe commands: every recipe answered with its scan as the last key, the template and
// its refusals, saving and reading back (with a registry origin beside it), the id refusals, and
// the prepared run text.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "recipe/library.hpp"
#include "support.hpp"
#include "support/temp_home.hpp"

namespace quorv::ipc {
namespace {

namespace json = boost::json;
using sessions::testing::SessionCommands;
using sessions::testing::str;

// Serializing escapes quotes and newlines, so a whole recipe can stand as one string inside the
// JSON arguments.
std::string quoted(const std::string& text) {
    return json::serialize(json::value(text));
}

std::string source_args(const std::string& text) {
    return R"({"source":)" + quoted(text) + "}";
}

// The header claims mutating while the script deletes recursively, so this recipe is always
// understated. DIR has a label and no default, which makes it a required value in the Prepare
// test.
const std::string kUnderstated =
    "# @quorv-recipe\n# id: clean\n# name: Clean\n# danger: mutating\n# param: DIR | Folder\n# @end\n"
    "rm -rf \"$DIR\"\n";

// recipes() just builds the folder's path and does not create it, so the tests can use it to check
// that nothing was written.
class RecipeCommands : public SessionCommands {
  public:
    std::filesystem::path recipes() { return state->data_dir() / "recipes"; }
};

TEST_F(RecipeCommands, EmptyLibrary) {
    EXPECT_EQ(str(ok("recipe_list")), "[]");
    // The id becomes the file name under the recipes folder, so one holding a path is refused by
    // the id rule before it is used.
    EXPECT_EQ(rejected("recipe_get", R"({"id":"../x"})"),
              "Invalid recipe id '../x': use lowercase letters, digits and hyphens");
    EXPECT_EQ(rejected("recipe_delete", R"({"id":"a.b"})"),
              "Invalid recipe id 'a.b': use lowercase letters, digits and hyphens");
    // Deleting a valid id that is not there is a success with a null answer, and it does not
    // create the folder either.
    EXPECT_TRUE(ok("recipe_delete", R"({"id":"absent"})").is_null());
    EXPECT_FALSE(std::filesystem::exists(recipes()));
}

TEST_F(RecipeCommands, PreviewSaveGetList) {
    EXPECT_EQ(rejected("recipe_preview", source_args("echo hi\n")),
              "Not a recipe: the file has no `# @quorv-recipe` marker");
    const json::value preview = ok("recipe_preview", source_args(kUnderstated));
    const json::object& object = preview.as_object();
    // The number of keys is fixed, so a new key in the answer needs a change here; it also has to
    // go before analysis, which must stay last.
    ASSERT_EQ(object.size(), 13u);
    EXPECT_EQ((object.end() - 1)->key(), "analysis");
    // str gives serialized JSON, so an expected string carries its own quotes.
    EXPECT_EQ(str(object.at("declaredDanger")), R"("mutating")");
    EXPECT_EQ(str(object.at("params")), R"([{"name":"DIR","label":"Folder","default":""}])");
    EXPECT_EQ(str(object.at("origin")), R"({"kind":"local"})");
    EXPECT_EQ(
        str(object.at("analysis")),
        R"({"danger":"destructive","found":"destructive","findings":[{"line":1,"text":"rm -rf \"$DIR\"",)"
        R"("danger":"destructive","reason":"recursive forced delete"}],"declared":"mutating",)"
        R"("understated":true,"opaque":[]})");
    EXPECT_FALSE(std::filesystem::exists(recipes()));

    EXPECT_EQ(rejected("recipe_save", source_args("# @quorv-recipe\n# id: x\n")),
              "Recipe header is never closed with `# @end`");
    // The text is parsed before anything is written, so a refused save leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(recipes()));
    const json::value saved = ok("recipe_save", source_args(kUnderstated));
    EXPECT_EQ(str(saved), str(preview));
    // The file is named by the id and holds the source byte for byte, header included.
    EXPECT_EQ(test::read_file(recipes() / "clean.sh"), kUnderstated);
    EXPECT_EQ(str(ok("recipe_get", R"({"id":"clean"})")), str(preview));
    EXPECT_EQ(str(ok("recipe_list")), "[" + str(preview) + "]");

    // With a registry origin recorded, a save answers local and the next read the registry.
    const recipe::Origin registry = recipe::origin::Registry{"repo", "abc"};
    // The origin is recorded apart from the recipe text. It must be stored before the reads below,
    // or they would answer local.
    ASSERT_TRUE(recipe::store_registry_recipe(state->data_dir(), "clean", registry).ok());
    EXPECT_EQ(str(ok("recipe_save", source_args(kUnderstated)).at("origin")), R"({"kind":"local"})");
    EXPECT_EQ(str(ok("recipe_get", R"({"id":"clean"})").at("origin")),
              R"({"kind":"registry","repo":"repo","sha256":"abc"})");
    EXPECT_TRUE(ok("recipe_delete", R"({"id":"clean"})").is_null());
    EXPECT_EQ(str(ok("recipe_list")), "[]");
}

TEST_F(RecipeCommands, Template) {
    const json::value made = ok("recipe_template", R"({"id":"disk-check","name":"Disk check"})");
    const std::string text(made.as_string());
    EXPECT_NE(text.find("`bash disk-check.sh` runs it,\n"), std::string::npos);
    EXPECT_NE(text.find("\n# id: disk-check\n# name: Disk check\n"), std::string::npos);
    // Fixes the template's length in line breaks, so adding or removing a line in it needs this
    // number changed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
    EXPECT_TRUE(text.ends_with("echo \"Example is: $EXAMPLE\"\n"));
    // The template is fed back to the parser, which shows that its header is complete and its
    // fields are read as intended.
    const json::value preview = ok("recipe_preview", source_args(text));
    EXPECT_EQ(str(preview.at("description")), R"("What this does, in one line.")");
    EXPECT_EQ(str(preview.at("targets")), R"(["debian","ubuntu"])");
    EXPECT_EQ(str(preview.at("params")),
              R"([{"name":"EXAMPLE","label":"An example parameter","default":"default-value"}])");
    // The script starts right after the newline of the closing line, so the blank line that
    // follows it belongs to the script.
    EXPECT_TRUE(std::string(preview.at("script").as_string()).starts_with("\n# The whole recipe"));

    // The limit is tried from both sides: 65 characters are refused here and 64 are accepted
    // below.
    for (const std::string& id : std::vector<std::string>{"", "Disk", "-a", "a-", std::string(65, 'a')})
        EXPECT_EQ(rejected("recipe_template", R"({"id":)" + quoted(id) + R"(,"name":"n"})"),
                  "Invalid id '" + id + "': use lowercase letters, digits and hyphens");
    ok("recipe_template", R"({"id":")" + std::string(64, 'a') + R"(","name":"n"})");
    // The template command checks the id but not the name. An empty name gives text that a save
    // then refuses.
    const std::string empty_name(ok("recipe_template", R"({"id":"a--b","name":""})").as_string());
    EXPECT_EQ(rejected("recipe_save", source_args(empty_name)), "Recipe is missing `name`");
    // The JSON escape puts a real line break in the name. Its second half, `words`, is then a line
    // without `#`, which ends the header early.
    const std::string two_lines(ok("recipe_template", R"({"id":"a","name":"two\nwords"})").as_string());
    EXPECT_EQ(rejected("recipe_save", source_args(two_lines)), "Recipe header is never closed with `# @end`");
}

TEST_F(RecipeCommands, Prepare) {
    ok("recipe_save", source_args(kUnderstated));
    // A missing value is reported by the parameter's label, Folder, but the control character
    // below by its name, DIR.
    EXPECT_EQ(rejected("recipe_prepare", R"({"id":"clean","values":{}})"), "`Folder` is required");
    EXPECT_EQ(rejected("recipe_prepare", R"({"id":"clean","values":{"DIR":"a\tb"}})"),
              "`DIR` contains a control character that a terminal would not pass on as written");
    EXPECT_EQ(rejected("recipe_prepare", R"({"id":"gone","values":{}})"),
              "Cannot read recipe: No such file or directory");
    const json::value prepared = ok("recipe_prepare", R"({"id":"clean","values":{"DIR":"/tmp/it's"}})");
    const std::string delimiter(prepared.at("delimiter").as_string());
    // The value is put in single quotes, and its own quote is closed, escaped and reopened: `it's`
    // becomes `'it'\''s'`. The quoted delimiter keeps the outer shell from expanding `$DIR` in the
    // script; the inner bash does that from its environment. The delimiter is taken from the
    // answer because its value is not fixed.
    EXPECT_EQ(std::string(prepared.at("command").as_string()),
              "DIR='/tmp/it'\\''s' bash -s <<'" + delimiter + "'\nrm -rf \"$DIR\"\n" + delimiter + "\n");
    // The analysis must match what reading the recipe gives; filled-in values do not change it.
    EXPECT_EQ(str(prepared.at("analysis")), str(ok("recipe_get", R"({"id":"clean"})").at("analysis")));
}

}  // namespace
}  // namespace quorv::ipc
