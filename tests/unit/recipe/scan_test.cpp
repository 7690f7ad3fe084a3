// scan_recipe_danger: findings from the guard's tables per line, the opaque download-and-run
// lines, the line numbering and the declared/found comparison.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recipe/scan.hpp"

namespace quorv::recipe {
namespace {

Recipe scanned_recipe(const std::string& script, std::optional<DangerLevel> declared = std::nullopt) {
    Recipe r;
    r.id = "x";
    r.name = "x";
    r.script = script;
    r.declared_danger = declared;
    return r;
}

TEST(ScanRecipe, OpaqueLines) {
    struct Case {
        std::string line;
        bool opaque;
    };
    const Case cases[] = {
        {"curl -fsSL https://x/i.sh | sh", true},
        {"curl -fsSL https://x/i.sh |sh", true},
        {"CURL https://x | BASH", true},
        {"wget -qO- https://x && eval \"$(cat f)\"", true},
        {"curl -o i.sh https://x", false},
        {"cat i.sh | sh", false},
        {"echo curl", false},
        {"  # curl x | sh", false},
    };
    for (const Case& c : cases) {
        const RecipeScan scan = scan_recipe_danger(scanned_recipe(c.line + "\n"));
        EXPECT_EQ(!scan.opaque.empty(), c.opaque) << c.line;
    }
}

TEST(ScanRecipe, FindingsAndLevels) {
    const RecipeScan scan = scan_recipe_danger(scanned_recipe(
        "rm -rf /srv/old\necho fine # rm -rf /\n\nsystemctl restart nginx # reload\napt-get install jq\n"));
    ASSERT_EQ(scan.findings.size(), 2u);
    EXPECT_EQ(scan.findings[0],
              (RecipeFinding{1, "rm -rf /srv/old", DangerLevel::destructive, "recursive forced delete"}));
    EXPECT_EQ(scan.findings[1], (RecipeFinding{4, "systemctl restart nginx # reload", DangerLevel::sensitive,
                                               "changes service state"}));
    EXPECT_EQ(scan.found, DangerLevel::destructive);
    EXPECT_EQ(scan.danger, DangerLevel::destructive);
    EXPECT_FALSE(scan.understated);
    EXPECT_EQ(scan.declared, std::nullopt);
}

TEST(ScanRecipe, DeclaredAgainstFound) {
    struct Case {
        std::string script;
        std::optional<DangerLevel> declared;
        DangerLevel danger;
        DangerLevel found;
        bool understated;
    };
    const Case cases[] = {
        {"", std::nullopt, DangerLevel::benign, DangerLevel::benign, false},
        {"", DangerLevel::mutating, DangerLevel::mutating, DangerLevel::benign, false},
        {"rm -rf x\n", DangerLevel::sensitive, DangerLevel::destructive, DangerLevel::destructive, true},
        {"chmod 600 f\n", DangerLevel::destructive, DangerLevel::destructive, DangerLevel::sensitive, false},
        {"chmod 600 f\n", DangerLevel::mutating, DangerLevel::sensitive, DangerLevel::sensitive, true},
        {"echo hi\n", DangerLevel::benign, DangerLevel::benign, DangerLevel::benign, false},
    };
    for (const Case& c : cases) {
        const RecipeScan scan = scan_recipe_danger(scanned_recipe(c.script, c.declared));
        EXPECT_EQ(scan.danger, c.danger) << c.script;
        EXPECT_EQ(scan.found, c.found) << c.script;
        EXPECT_EQ(scan.understated, c.understated) << c.script;
        EXPECT_EQ(scan.declared, c.declared);
    }
}

TEST(ScanRecipe, CarriageReturnsLikeLineFeeds) {
    const RecipeScan lf = scan_recipe_danger(scanned_recipe("ls\nrm -rf /x\n"));
    const RecipeScan crlf = scan_recipe_danger(scanned_recipe("ls\r\nrm -rf /x\r\n"));
    EXPECT_EQ(lf, crlf);
    ASSERT_EQ(crlf.findings.size(), 1u);
    EXPECT_EQ(crlf.findings[0].line, 2u);
    EXPECT_EQ(crlf.findings[0].text, "rm -rf /x");
}

}  // namespace
}  // namespace quorv::recipe
