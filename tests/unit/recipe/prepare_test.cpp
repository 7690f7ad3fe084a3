// build_recipe_command: the assignments, the quoted here-document and its delimiter, and the
// values it refuses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

#include "recipe/prepare.hpp"

namespace quorv::recipe {
namespace {

// The id and name are fixed because the expected commands contain neither.
Recipe run_recipe(const std::string& script, std::vector<RecipeParam> params = {}) {
    Recipe r;
    r.id = "x";
    r.name = "x";
    r.script = script;
    r.params = std::move(params);
    return r;
}

// Folds both outcomes into one string, so a table can compare commands and refusals alike. The
// prefix keeps an error from passing for a command.
std::string command_of(const Recipe& r, const std::map<std::string, std::string>& values = {}) {
    auto built = build_recipe_command(r, values);
    if (auto* e = std::get_if<RecipeRunError>(&built)) return "error: " + e->message();
    return std::get<PreparedCommand>(built).command;
}

TEST(BuildRecipeCommand, CommandText) {
    // The sixteen digits are the value 64-bit FNV-1a starts from, which is left unchanged when
    // there are no bytes to hash.
    const std::string empty_delim = "QUORV_RECIPE_cbf29ce484222325";
    EXPECT_EQ(recipe_delimiter(""), empty_delim);
    EXPECT_EQ(command_of(run_recipe("")), "bash -s <<'" + empty_delim + "'\n\n" + empty_delim + "\n");

    // A parameter is its name, its label and its default; the empty default of A means that a
    // value has to be given.
    const Recipe ab = run_recipe("echo \"$A$B\"", {{"A", "A", ""}, {"B", "B", "9"}});
    const std::string delim = recipe_delimiter(ab.script);
    // Values for names the recipe does not declare, here a and C, are dropped without an error.
    // The quotes around the delimiter keep the outer shell from expanding $A$B, so the bash it
    // starts does that from the assignments.
    EXPECT_EQ(command_of(ab, {{"A", "1"}, {"B", "2"}, {"a", "x"}, {"C", "y"}}),
              "A='1' B='2' bash -s <<'" + delim + "'\necho \"$A$B\"\n" + delim + "\n");
    // An empty value counts as none: the default applies.
    EXPECT_EQ(command_of(ab, {{"A", "1"}, {"B", ""}}),
              "A='1' B='9' bash -s <<'" + delim + "'\necho \"$A$B\"\n" + delim + "\n");
    // A script that ends with a line feed gets no second one.
    const Recipe ended = run_recipe("ls\n");
    EXPECT_EQ(command_of(ended),
              "bash -s <<'" + recipe_delimiter("ls\n") + "'\nls\n" + recipe_delimiter("ls\n") + "\n");
}

TEST(BuildRecipeCommand, QuotingOfValues) {
    const Recipe r = run_recipe("true", {{"V", "V", ""}});
    const std::string delim = recipe_delimiter("true");
    struct Case {
        std::string value;
        std::string assignment;
    };
    const Case cases[] = {
        {"it's", "V='it'\\''s'"},
        {"$HOME `id` \"q\"", "V='$HOME `id` \"q\"'"},
        {"two\nlines", "V='two\nlines'"},
    };
    const std::string rest = " bash -s <<'" + delim + "'\ntrue\n" + delim + "\n";
    for (const Case& c : cases) EXPECT_EQ(command_of(r, {{"V", c.value}}), c.assignment + rest);
}

TEST(BuildRecipeCommand, DelimiterDependsOnTheScriptAlone) {
    const std::string d = recipe_delimiter("echo hi\n");
    EXPECT_EQ(d, recipe_delimiter("echo hi\n"));
    // The final line feed counts towards the hash, although both scripts would look the same in
    // the here-document.
    EXPECT_NE(d, recipe_delimiter("echo hi"));
    ASSERT_EQ(d.size(), 29u);
    // The fixed prefix has 13 characters, and 16 lower-case hex digits after it make the 29
    // checked above.
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef", 13), std::string::npos);
    // FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(recipe_delimiter("a"), "QUORV_RECIPE_af63dc4c8601ec8c");
}

TEST(BuildRecipeCommand, RefusedValues) {
    // With no default, an empty value leaves nothing to use, and the message names the parameter
    // by its label.
    const Recipe labelled = run_recipe("true", {{"DB_HOST", "Database host", ""}});
    const Recipe plain = run_recipe("true", {{"DB_HOST", "DB_HOST", "d"}});
    struct Case {
        const Recipe* recipe;
        std::string value;
        std::string message;
    };
    const std::string control =
        "`DB_HOST` contains a control character that a terminal would not pass on as written";
    const Case cases[] = {
        {&labelled, "", "error: `Database host` is required"},
        {&plain, std::string("a\0b", 3), "error: `DB_HOST` contains a null byte"},
        {&plain, "a\tb", "error: " + control},
        {&plain, "a\rb", "error: " + control},
        {&plain, "a\x1b[Ab", "error: " + control},
        {&plain, "a\x03", "error: " + control},
        {&plain, "a\x7f", "error: " + control},
    };
    for (const Case& c : cases) EXPECT_EQ(command_of(*c.recipe, {{"DB_HOST", c.value}}), c.message);
    // The name is refused although its default would supply a value: it is written unquoted in
    // front of the command, and lower-case letters are not accepted there.
    const Recipe bad = run_recipe("true", {{"lower", "lower", "x"}});
    EXPECT_EQ(command_of(bad), "error: Invalid parameter name `lower`");
}

}  // namespace
}  // namespace quorv::recipe
