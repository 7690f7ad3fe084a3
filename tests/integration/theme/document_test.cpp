// The checks a theme document must pass, first failure first, and the theme id rule.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "theme/document.hpp"
#include "theme_support.hpp"

namespace quorv::theme {
namespace {

using testing::full_theme;

// Breaks complete theme documents in known ways and checks the exact text of the first complaint
// from validate_theme. The tests start from full_theme, so whatever is reported comes from the
// change just made. The helper failure turns the outcome into one string, which lets passing and
// failing documents share a table. The two key lists drive the test of the checking order, so
// their order is part of what is tested. The last test covers the separate, stricter rule for ids
// that can serve as file names.
const std::vector<std::string> kInterface = {
    "bg-primary",    "bg-secondary",   "bg-elevated",    "border",        "text-primary", "text-secondary",
    "text-tertiary", "accent",         "accent-hover",   "success",       "warning",      "danger",
    "surface-hover", "surface-active", "surface-sunken", "surface-strong"};
// These 22 keys and the 16 above make up the 38 required colours. EveryColourInOrder erases from a
// position to the end and expects the key at that position in the message, so sorting or
// regrouping the entries would break it.
const std::vector<std::string> kTerminal = {"background",
                                            "foreground",
                                            "cursor",
                                            "cursorAccent",
                                            "selectionBackground",
                                            "selectionForeground",
                                            "black",
                                            "red",
                                            "green",
                                            "yellow",
                                            "blue",
                                            "magenta",
                                            "cyan",
                                            "white",
                                            "brightBlack",
                                            "brightRed",
                                            "brightGreen",
                                            "brightYellow",
                                            "brightBlue",
                                            "brightMagenta",
                                            "brightCyan",
                                            "brightWhite"};

// The message is read only when the check failed; a document that is accepted gives the word
// "passes", which the tables use as an expected value.
std::string failure(const boost::json::value& theme) {
    auto checked = validate_theme(theme);
    return checked ? std::string("passes") : checked.message();
}

TEST(ThemeDocument, FirstBrokenRuleNamesTheProblem) {
    struct Case {
        const char* what;
        // The change edits the theme in place. The lambdas below take auto&, and this signature
        // fixes that to a JSON object.
        std::function<void(boost::json::object&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"complete", [](auto&) {}, "passes"},
        {"id a number", [](auto& t) { t["id"] = 5; }, "Missing or empty \"id\""},
        {"id empty", [](auto& t) { t["id"] = ""; }, "Missing or empty \"id\""},
        {"id missing, name empty",
         [](auto& t) {
             // Two rules are broken at once here, and the id has to win, which shows that it is
             // checked before the name.
             t.erase("id");
             t["name"] = "";
         },
         "Missing or empty \"id\""},
        {"name null", [](auto& t) { t["name"] = nullptr; }, "Missing or empty \"name\""},
        {"appearance missing", [](auto& t) { t.erase("appearance"); }, "Missing or empty \"appearance\""},
        {"appearance Light", [](auto& t) { t["appearance"] = "Light"; },
         "appearance must be \"dark\" or \"light\""},
        {"appearance light", [](auto& t) { t["appearance"] = "light"; }, "passes"},
        {"appearance before colours",
         [](auto& t) {
             // The value "dim" is reported although the colours are gone too, so the appearance is
             // fully checked, not just found present, before colors is looked at.
             t["appearance"] = "dim";
             t.erase("colors");
         },
         "appearance must be \"dark\" or \"light\""},
        {"colors missing", [](auto& t) { t.erase("colors"); }, "Missing \"colors\""},
        {"colors an array", [](auto& t) { t["colors"] = boost::json::array{}; }, "Missing \"colors\""},
        {"danger missing, terminal missing",
         [](auto& t) {
             // One missing interface colour is named ahead of the whole missing terminal object,
             // so the colours are gone through before terminal is looked up.
             t["colors"].as_object().erase("danger");
             t.erase("terminal");
         },
         "Missing colors.danger"},
        {"colour the number 0", [](auto& t) { t["colors"].as_object()["accent"] = 0; },
         "Missing colors.accent"},
        {"colour empty", [](auto& t) { t["colors"].as_object()["accent"] = ""; }, "passes"},
        {"colour key case",
         [](auto& t) {
             // Keys are matched by exact case: "Border" counts as an extra key, which is allowed,
             // and "border" is still missing.
             t["colors"].as_object().erase("border");
             t["colors"].as_object()["Border"] = "#000";
         },
         "Missing colors.border"},
        {"terminal missing", [](auto& t) { t.erase("terminal"); }, "Missing \"terminal\""},
        {"terminal a string", [](auto& t) { t["terminal"] = "#000"; }, "Missing \"terminal\""},
        {"terminal colour null", [](auto& t) { t["terminal"].as_object()["cursorAccent"] = nullptr; },
         "Missing terminal.cursorAccent"},
        {"extra keys anywhere",
         [](auto& t) {
             // Unknown keys are accepted at the top level and in both colour objects, whatever
             // their type; the number 1 would be refused under a required colour.
             t["author"] = "someone";
             t["colors"].as_object()["extra"] = 1;
             t["terminal"].as_object()["bold"] = "#fff";
         },
         "passes"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh theme, so that one case's damage cannot reach the next.
        auto theme = full_theme("t");
        c.change(theme);
        EXPECT_EQ(failure(theme), c.message) << c.what;
    }
    // An array, a string and a null are refused for being no object, before any field is asked
    // for.
    EXPECT_EQ(failure(boost::json::array{}), "Theme must be a JSON object");
    EXPECT_EQ(failure("dark"), "Theme must be a JSON object");
    EXPECT_EQ(failure(nullptr), "Theme must be a JSON object");
}

// Each of the 38 colours is required, and they are checked in their published order: with a key
// and every later one removed, the message names that key.
TEST(ThemeDocument, EveryColourInOrder) {
    for (std::size_t i = 0; i < kInterface.size(); ++i) {
        auto theme = full_theme("t");
        // With i = 3, "border" and the twelve keys after it are gone, and the message must name
        // "border". A check in any other order would name a later key at some position.
        for (std::size_t j = i; j < kInterface.size(); ++j) theme["colors"].as_object().erase(kInterface[j]);
        // With the terminal gone as well, each round also shows that interface colours come before
        // it.
        theme.erase("terminal");
        EXPECT_EQ(failure(theme), "Missing colors." + kInterface[i]);
        auto one = full_theme("t");
        // Here a single key is missing and all the others are present, so each key is shown to be
        // required by itself.
        one["colors"].as_object().erase(kInterface[i]);
        EXPECT_EQ(failure(one), "Missing colors." + kInterface[i]);
    }
    for (std::size_t i = 0; i < kTerminal.size(); ++i) {
        auto theme = full_theme("t");
        // The interface colours stay complete in this loop; otherwise the check would stop there
        // and never reach the terminal keys.
        for (std::size_t j = i; j < kTerminal.size(); ++j) theme["terminal"].as_object().erase(kTerminal[j]);
        EXPECT_EQ(failure(theme), "Missing terminal." + kTerminal[i]);
        auto one = full_theme("t");
        // A value of the wrong type is used instead of an erased key, and it has to give the same
        // message as a missing one.
        one["terminal"].as_object()[kTerminal[i]] = boost::json::array{};
        EXPECT_EQ(failure(one), "Missing terminal." + kTerminal[i]);
    }
}

TEST(ThemeDocument, ThemeIds) {
    // Letters of both cases, digits, underscore and hyphen are enough, in any position: "---" is
    // valid without a single letter or digit.
    for (const char* good : {"ocean_2-dark", "A", "z9", "---", "Solarized_Light"})
        EXPECT_TRUE(is_valid_theme_id(good)) << good;
    // Dots and both kinds of slash are refused, so an id cannot lead out of the folder or change
    // the extension. The rule covers the whole string, as the trailing newline in "x\n" shows, and
    // leaves out letters beyond ASCII.
    for (const char* bad : {"", "../settings", "a.b", "my theme", "a/b", "a\\b", "th\xC3\xA8me", "x\n"})
        EXPECT_FALSE(is_valid_theme_id(bad)) << bad;
    // The document's own id is only required to be a non-empty string.
    EXPECT_EQ(failure(full_theme("not a file name/..")), "passes");
}

}  // namespace
}  // namespace quorv::theme
