// parse_recipe: the seven header errors (each with LF and with CR LF line ends), the id and
// parameter name rules at their limits, the key rules, and what script and source hold.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "recipe/schema.hpp"

namespace quorv::recipe {
namespace {

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". The input must hold
// bare line feeds, because an existing CR LF would end up with two carriage returns.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Accepted text gives "<parsed>", so a row that expected an error fails with a readable mismatch.
std::string error_of(const std::string& text) {
    auto parsed = parse_recipe(text);
    if (auto* e = std::get_if<RecipeHeaderError>(&parsed)) return e->message();
    return "<parsed>";
}

// The counterpart of error_of for text that must parse. An error is reported without stopping the
// test, and an empty Recipe is returned so that std::get is not called on the wrong alternative.
Recipe parsed(const std::string& text) {
    auto result = parse_recipe(text);
    if (auto* e = std::get_if<RecipeHeaderError>(&result)) ADD_FAILURE() << e->message();
    return std::get_if<Recipe>(&result) ? std::get<Recipe>(result) : Recipe{};
}

// 64 characters is the longest id accepted; tests add one more "a" to get the shortest that is too
// long.
const std::string k64(64, 'a');

// Faults in a param or danger line are reported as that line is read, while a missing id or name
// is noticed at `# @end`. That is why several rows can leave out the name and still expect another
// message.
TEST(ParseRecipe, HeaderErrors) {
    const std::string unclosed = "Recipe header is never closed with `# @end`";
    const std::string no_marker = "Not a recipe: the file has no `# @quorv-recipe` marker";
    struct Case {
        std::string text;
        std::string message;
    };
    // The marker must be alone in a comment line and in lower case. An empty `id:` counts as
    // missing. The danger value is lowered before it is looked up, so `High` is reported as
    // `high`, and a later valid danger line does not rescue an empty one. A blank line or a
    // command inside the header ends it, so the `# @end` further down no longer closes it.
    const Case cases[] = {
        {"echo hi\n", no_marker},
        {"echo '@quorv-recipe'\n# id: x\n# @end\n", no_marker},
        {"# @quorv-recipe here\n# id: x\n# name: y\n# @end\n", no_marker},
        {"# @QUORV-RECIPE\n# @quorv-recipe-ish\n", no_marker},
        {"# @quorv-recipe\n# name: n\n# @end\n", "Recipe is missing `id`"},
        {"# @quorv-recipe\n# @end\n", "Recipe is missing `id`"},
        {"# @quorv-recipe\n# id:\n# name: n\n# @end\n", "Recipe is missing `id`"},
        {"# @quorv-recipe\n# id: x\n# @end\n", "Recipe is missing `name`"},
        {"# @quorv-recipe\n# id: Bad_Id\n# @end\n",
         "Invalid id `Bad_Id`: use lowercase letters, digits and hyphens"},
        {"# @quorv-recipe\n# id: " + k64 + "a\n# name: n\n# @end\n",
         "Invalid id `" + k64 + "a`: use lowercase letters, digits and hyphens"},
        {"# @quorv-recipe\n# id: x\n# name: n\n# param: host | Host\n# @end\n",
         "Invalid parameter name `host`: it becomes a shell variable, so it must match [A-Z_][A-Z0-9_]*"},
        {"# @quorv-recipe\n# id: x\n# param: A" + std::string(64, 'B') + "\n# @end\n",
         "Invalid parameter name `A" + std::string(64, 'B') +
             "`: it becomes a shell variable, so it must match [A-Z_][A-Z0-9_]*"},
        {"# @quorv-recipe\n# id: x\n# param: | label | d\n# @end\n",
         "Malformed param line: `| label | d` (expected NAME | label | default)"},
        {"# @quorv-recipe\n# id: x\n# param:\n# @end\n",
         "Malformed param line: `` (expected NAME | label | default)"},
        {"# @quorv-recipe\n# id: x\n# danger: High\n# @end\n",
         "Unknown danger `high`: expected benign, mutating, sensitive or destructive"},
        {"# @quorv-recipe\n# id: x\n# danger:\n# danger: benign\n# @end\n",
         "Unknown danger ``: expected benign, mutating, sensitive or destructive"},
        {"# @quorv-recipe\n# id: x\n\n# @end\n", unclosed},
        {"# @quorv-recipe\n# id: x\necho\n# @end\n", unclosed},
        {"# @quorv-recipe\n# id: x\n# name: n\n", unclosed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
        // The message must be the same for both line ends. A carriage return kept in a value would
        // show up inside the backticks, or make a valid id such as `x` invalid.
        EXPECT_EQ(error_of(crlf(c.text)), c.message) << "CR LF: " << c.text;
    }
}

TEST(ParseRecipe, CheckOrderAtTheClosingLine) {
    // An invalid id beside a missing name names the id; a bad param line before a complete
    // header's end names the param.
    EXPECT_EQ(error_of("# @quorv-recipe\n# id: -x\n# @end\n"),
              "Invalid id `-x`: use lowercase letters, digits and hyphens");
    // Id and name are valid here, so the param line is the one thing left to refuse.
    EXPECT_EQ(error_of("# @quorv-recipe\n# id: x\n# name: n\n# param: bad\n# @end\n"),
              "Invalid parameter name `bad`: it becomes a shell variable, so it must match [A-Z_][A-Z0-9_]*");
}

TEST(ParseRecipe, IdAndParamNameRules) {
    for (const std::string& id : std::vector<std::string>{"a", "a--b", k64, "x1-2"})
        EXPECT_TRUE(is_valid_recipe_id(id)) << id;
    // A hyphen may be doubled inside an id, as in `a--b` above, but may not begin or end it. The
    // 65-character id is just over the limit.
    for (const std::string& id :
         std::vector<std::string>{"", "-a", "a-", "aB", "a_b", "a.b", k64 + "a", "a/b"})
        EXPECT_FALSE(is_valid_recipe_id(id)) << id;
    // The last name is "A" and 63 more letters, 64 in all and still valid; one letter more is
    // refused below.
    for (const std::string& name : std::vector<std::string>{"A", "_", "A_1", "A" + std::string(63, 'B')})
        EXPECT_TRUE(is_valid_param_name(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{"", "1A", "a", "A-B", "Ä", "A" + std::string(64, 'B')})
        EXPECT_FALSE(is_valid_param_name(name)) << name;
}

TEST(ParseRecipe, FieldsFromTheHeader) {
    // The `# @end` before the marker is ignored, and so is the second marker. The marker itself
    // may be indented, have two `#` and trailing spaces. Keys are matched without regard to case,
    // and a repeated key takes its last value: `ID:first` gives way to `id: disk-check`.
    const std::string text =
        "#!/usr/bin/env bash\n\n# @end\n# free comment\n"
        "   ## @quorv-recipe   \n"
        "# ID:first\n# id: disk-check\n# Name: Disk check\n#\n# no colon here\n# : empty key\n"
        "# description: Looks: at disks\n# version: 1.0\n# author: Ann\n"
        "# tags: a, ,b,\n# targets:\n# danger: Destructive\n# unknown: skipped\n# @quorv-recipe\n"
        "# param: HOST\n# param: PORT | | 22\n# param: USER | Login | root | ignored\n# @end\n"
        "echo hi\n";
    const Recipe r = parsed(text);
    EXPECT_EQ(r.id, "disk-check");
    EXPECT_EQ(r.name, "Disk check");
    // The line is split at its first colon, so later colons stay in the value.
    EXPECT_EQ(r.description, "Looks: at disks");
    EXPECT_EQ(r.version, "1.0");
    EXPECT_EQ(r.author, "Ann");
    // Items are trimmed and empty ones dropped: `a, ,b,` gives two tags.
    EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(r.targets.empty());
    EXPECT_EQ(r.declared_danger, DangerLevel::destructive);
    ASSERT_EQ(r.params.size(), 3u);
    EXPECT_EQ(r.params[0], (RecipeParam{"HOST", "HOST", ""}));
    // A blank label falls back to the name, just as a left-out one does, while the default after
    // it is kept.
    EXPECT_EQ(r.params[1], (RecipeParam{"PORT", "PORT", "22"}));
    // Parts after the third are dropped.
    EXPECT_EQ(r.params[2], (RecipeParam{"USER", "Login", "root"}));
    EXPECT_EQ(r.script, "echo hi\n");
    // source is the whole text, including the lines before the marker, while script starts after
    // the closing line.
    EXPECT_EQ(r.source, text);
    EXPECT_EQ(r.origin, Origin(origin::Local{}));
}

// The closing line may be the last one, with or without a newline; the script is then empty and
// the recipe still valid.
TEST(ParseRecipe, ScriptAfterTheClosingLine) {
    const std::string head = "# @quorv-recipe\n# id: x\n# name: n\n# @end";
    EXPECT_EQ(parsed(head).script, "");
    EXPECT_EQ(parsed(head + "\n").script, "");
    EXPECT_EQ(parsed(head + "\nls\n").script, "ls\n");
    const Recipe r = parsed(crlf(head + "\nls\n"));
    EXPECT_EQ(r.id, "x");
    // Header values lose the carriage return, but script and source keep the bytes they were
    // given.
    EXPECT_EQ(r.script, "ls\r\n");
    EXPECT_EQ(r.source, crlf(head + "\nls\n"));
}

}  // namespace
}  // namespace quorv::recipe
