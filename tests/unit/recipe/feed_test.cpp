// The registry feed reader and the install argument reader: defaults, the array form, and each
// fault's message (with its position for the feed).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "recipe/feed.hpp"
#include "records/records.hpp"

namespace quorv::recipe {
namespace {

// Holds just the four fields an entry must have. Its 58 characters enter into the columns expected
// further down, so changing the text shifts them.
const std::string kMin = R"({"id":"a","name":"A","url":"https://x/a.sh","sha256":"00"})";

std::string feed_error(const std::string& text) {
    auto read = parse_registry_feed(text);
    // The marker for a successful read matches no expected message, so a faulty feed that is
    // accepted shows up as a mismatch.
    return read ? std::string("<read>") : read.message();
}

TEST(RegistryFeed, DefaultsAndRoundTrip) {
    // Whitespace around the array is allowed, and two entries with the same id are both kept.
    auto read = parse_registry_feed("\n [" + kMin + "," + kMin + "]\r\n");
    ASSERT_TRUE(read) << read.message();
    ASSERT_EQ(read->size(), 2u);
    const RecipeEntry& e = read->front();
    // Text fields that are left out become empty strings and lists become empty, while danger
    // alone stays unset and is written as null.
    EXPECT_EQ(e.version, "");
    EXPECT_TRUE(e.tags.empty());
    EXPECT_EQ(e.danger, std::nullopt);
    EXPECT_EQ(records::to_json(e),
              R"({"id":"a","name":"A","version":"","description":"","author":"","repo":"","tags":[],)"
              R"("targets":[],"danger":null,"url":"https://x/a.sh","sha256":"00"})");
    // What the page received reads back into the same entry.
    auto back = registry_entry_from_value(boost::json::parse(records::to_json(e)));
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(*back, e);
    // The array form of the eleven values reads like the object.
    auto array = parse_registry_feed(R"([["a","A","","","","",[],[],null,"https://x/a.sh","00"]])");
    ASSERT_TRUE(array) << array.message();
    EXPECT_EQ(array->front(), e);
    auto empty = parse_registry_feed("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Any danger word is kept as it stands, and an unknown field is skipped along with everything
    // nested in it.
    auto other = parse_registry_feed(
        R"([{"id":"a","name":"A","url":"u","sha256":"s","danger":"extreme","x":{"y":[1]}}])");
    ASSERT_TRUE(other) << other.message();
    EXPECT_EQ(other->front().danger, "extreme");
}

// Columns count from 1 on the character where reading stopped. A missing field is noticed at the
// closing brace, column 45 in the row with "ID", which also shows that names are case-sensitive.
// With both name and url absent, name is reported. For the nested arrays, the six characters of
// [{"x": and 127 brackets give column 133.
TEST(RegistryFeed, Faults) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"a\":1}", "invalid type: map, expected a sequence at line 1 column 7"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[" + kMin + ",]", "trailing comma at line 1 column 61"},
        {"[" + kMin, "EOF while parsing a list at line 1 column 59"},
        {R"([{"ID":"a","name":"A","url":"u","sha256":"s"}])", "missing field `id` at line 1 column 45"},
        {R"([{"id":"a","sha256":"s"}])", "missing field `name` at line 1 column 24"},
        {R"([{"id":"a","id":"b"}])", "duplicate field `id` at line 1 column 16"},
        {R"([{"id":"a","name":"A","url":"u","sha256":"s","version":null}])",
         "invalid type: null, expected a string at line 1 column 59"},
        {R"([{"id":"a","name":"A","url":"u","sha256":"s","tags":[1]}])",
         "invalid type: integer `1`, expected a string at line 1 column 54"},
        {R"([["a","A","","","","",[],[],null,"u"]])",
         "invalid length 10, expected struct RecipeEntry with 11 elements at line 1 column 37"},
        // The feed's array, the entry's object and 127 arrays in a skipped value: one level too many
        // for the record reader (which allows 128).
        {R"([{"x":)" + std::string(127, '[') + std::string(127, ']') + "}]",
         "recursion limit exceeded at line 1 column 133"},
    };
    for (const Case& c : cases) EXPECT_EQ(feed_error(c.text), c.message) << c.text;
}

// An install argument arrives as a parsed JSON value with no text behind it, so its messages use
// the feed's wording but end before the position.
TEST(RegistryFeed, ArgumentFaultsCarryNoPosition) {
    auto missing = registry_entry_from_value(boost::json::parse(R"({"id":"a","name":"A","url":"u"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "missing field `sha256`");
    auto wrong = registry_entry_from_value(boost::json::parse("\"x\""));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.message(), "invalid type: string \"x\", expected struct RecipeEntry");
}

}  // namespace
}  // namespace quorv::recipe
