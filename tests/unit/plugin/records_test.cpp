/*
 * Reads plugin manifests from TOML text and plugin configs and UI element lists from JSON, then
 * checks the records or the refusals that come back. Accepted input is mostly judged by writing
 * the record out again and comparing the exact JSON, which also pins key order, key names and
 * defaults. Refused input is judged by a fragment of its message. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "plugin/manifest.hpp"
#include "plugin/panel.hpp"
#include "plugin/records.hpp"
#include "records/records.hpp"

namespace quorv::plugin {
namespace {

// The unknown table `[extra]` is skipped rather than refused and leaves no trace in the output.
// Optional keys that were left out are still written, such as `entry` as "main.lua" and
// `hook_timeout_ms` as null.
TEST(PluginManifest, MinimalManifestTakesDefaultsAndWritesAllNineKeys) {
    auto m = read_manifest("id = \"p\"\nname = \"P\"\nversion = \"1.0\"\n[extra]\nx = [1, 2]\n");
    ASSERT_TRUE(m) << m.message();
    EXPECT_EQ(records::to_json(*m),
              R"({"id":"p","name":"P","version":"1.0","description":"","author":"","entry":"main.lua",)"
              R"("permissions":[],"hooks":[],"hook_timeout_ms":null})");
    // The record keeps the timeout as null; the 5000 ms default comes in only when the limit is
    // asked for.
    EXPECT_EQ(hook_time_limit(*m).count(), 5000);
}

TEST(PluginManifest, ReadingErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Variant names are case-sensitive: "NOTIFY" is refused here, while "notify" is read in a
    // later test. A negative timeout is an error, not clamped, and a syntax error names its line.
    const Case cases[] = {
        {"version = \"1\"\n", "missing field `id`"},
        {"id = \"p\"\nname = \"P\"\nversion = 5\n", "invalid type: integer `5`, expected a string"},
        {"id = \"p\"\nname = \"P\"\nversion = \"1\"\npermissions = [\"NOTIFY\"]\n",
         "unknown variant `NOTIFY`"},
        {"id = \"p\"\nname = \"P\"\nversion = \"1\"\npermissions = \"notify\"\n", "invalid type"},
        {"id = \"p\"\nname = \"P\"\nversion = \"1\"\nhook_timeout_ms = -5\n", "-5"},
        {"id = = \n", "line 1"},
    };
    for (const Case& c : cases) {
        auto m = read_manifest(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_NE(m.message().find(c.message), std::string::npos) << m.message();
    }
}

// Characters beyond ASCII keep their values in every kind of string; outside strings they are
// refused like any stray character.
TEST(PluginManifest, TextBeyondAscii) {
    // The non-ASCII characters stand in a comment and in three kinds of string. In the
    // single-quoted and triple-quoted ones a backslash is a plain character, so the path keeps its
    // backslashes.
    auto m = read_manifest(
        "# Autor: J\u00fcrgen \u00e9\n"
        "id = \"p\"\nname = 'C:\\Programme\\Gr\u00fc\u00dfe \"q\"'\nversion = \"1\"\n"
        "author = \"M\u00fcller \u4e2d \U0001F600\"\n"
        "description = '''\nzwei\nZ\u00e9ilen \\ \"'''\n");
    ASSERT_TRUE(m) << m.message();
    EXPECT_EQ(m->name, "C:\\Programme\\Gr\u00fc\u00dfe \"q\"");
    EXPECT_EQ(m->author, "M\u00fcller \u4e2d \U0001F600");
    // The line break right after the opening quotes is dropped, the one after "zwei" is kept.
    EXPECT_EQ(m->description, "zwei\nZ\u00e9ilen \\ \"");
    // Refused places: after a value, as a bare key, at the start as three bytes that begin like a
    // byte order mark but end differently, and after a backslash as an escape.
    for (const char* text :
         {"id = \"p\" \u00e9\n", "\u00e9 = 1\n", "\xEF\xBB\xA1x[\n", "a = \"\\\u00e9\"\n"}) {
        auto refused = read_manifest(text);
        EXPECT_FALSE(refused) << text;
    }
}

TEST(PluginManifest, TimeoutCeilingAndRepeatedPermissions) {
    auto m = read_manifest(
        "id = \"p\"\nname = \"P\"\nversion = \"1\"\npermissions = [\"notify\", \"notify\"]\nhook_timeout_ms "
        "= 60000\n");
    ASSERT_TRUE(m) << m.message();
    // Repeated permissions are kept as given, so the list must not be taken for a set.
    EXPECT_EQ(m->permissions.size(), 2U);
    // A timeout above the ceiling still reads; hook_time_limit cuts it, here from 60000 to 30000
    // ms.
    EXPECT_EQ(hook_time_limit(*m).count(), 30000);
}

TEST(PluginConfig, ReadsAndWritesItsFourKeys) {
    // The unknown key `note` is dropped, and the absent `versionAtGrant` is written as null.
    // `enabled` has no default, so leaving it out fails the read.
    auto c = records::from_json<PluginConfig>(
        R"({"id":"p","enabled":true,"grantedPermissions":["ui"],"note":"x"})");
    ASSERT_TRUE(c) << c.message();
    EXPECT_EQ(records::to_json(*c),
              R"({"id":"p","enabled":true,"grantedPermissions":["ui"],"versionAtGrant":null})");
    auto missing = records::from_json<PluginConfig>(R"({"id":"p","grantedPermissions":[]})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("missing field `enabled`"), std::string::npos);
}

TEST(PluginStatus, TaggedForms) {
    EXPECT_EQ(records::to_json(PluginStatus{status::Running{}}), R"({"status":"Running"})");
    EXPECT_EQ(records::to_json(PluginStatus{status::Error{"x"}}), R"({"status":"Error","message":"x"})");
    // The debug form is separate from the JSON: it names the variant first and escapes quotes
    // inside the message.
    EXPECT_EQ(debug_form(PluginStatus{status::Error{"a \"b\""}}), R"(Error { message: "a \"b\"" })");
}

TEST(UiElements, ReadWithDefaultsAndRefuseWhole) {
    // The divider sits in a column in a row, so unknown keys must be dropped at depth too. The
    // whole number 50 comes back as 50.0.
    auto read = read_ui_elements(boost::json::parse(
        R"([{"type":"text","content":"hi","other":1},{"type":"row","children":[{"type":"column","children":[{"type":"divider","x":1}]}]},{"type":"progress","value":50},{"type":"alert","content":"a"}])"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(
        records::to_json(*read),
        R"([{"type":"text","content":"hi","muted":false},{"type":"row","children":[{"type":"column","children":[{"type":"divider"}]}]},)"
        R"({"type":"progress","value":50.0,"label":""},{"type":"alert","content":"a","level":"info"}])");
    struct Case {
        const char* json;
        const char* message;
    };
    // The rows are valid JSON with a wrong shape, as parse itself throws on bad syntax. Level 300
    // does not fit a u8, which ends at 255.
    const Case cases[] = {
        {R"({"type":"text"})", "expected a sequence"},
        {R"([{"type":"Text","content":"x"}])", "unknown variant `Text`"},
        {R"([{"type":"button","label":"x"}])", "missing field `action`"},
        {R"([{"type":"heading","content":"x","level":300}])", "u8"},
        {R"([{"type":"text","content":5}])", "invalid type"},
        {R"([{"content":"x"}])", "missing field `type`"},
    };
    for (const Case& c : cases) {
        auto r = read_ui_elements(boost::json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
    }
}

}  // namespace
}  // namespace quorv::plugin
