/*
 * Pins down how JSON text becomes records and back: which spellings are accepted, which value they
 * give, and the exact message for a refusal. Accepted input goes through read and refused input
 * through error_of, often from tables of Case rows that hold the whole message with its line and
 * column. from_value, which starts from parsed JSON, gives the same reasons without a position.
 * The writing side is checked by comparing text or by reading the output again. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <array>
#include <cmath>
#include <limits>

#include "records/records.hpp"
#include "test_types.hpp"

namespace quorv::records {
namespace {

// Returns the whole message, position included, or "<read>" when the text was accepted.
template <class T>
std::string error_of(std::string_view text) {
    auto r = from_json<T>(text);
    if (r.ok()) return "<read>";
    return r.message();
}

// A refusal is reported but does not stop the test. The caller then gets an empty T, so T must be
// default-constructible, and its own comparison usually fails as well.
template <class T>
T read(std::string_view text) {
    auto r = from_json<T>(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.message());
    return r.ok() ? std::move(r).value() : T{};
}

struct Case {
    std::string text;
    std::string message;
};

// Where the position points depends on the fault. A missing field is found at the closing brace:
// the first row is 46 characters long and reports column 46. A repeated key is found at the colon
// after it, column 19 in the second row. A wrong number is reported at its last digit.
TEST(RecordsReader, RefusesRecordsWithTheReasonAndPosition) {
    // The number rows sit one step outside the type: 4294967296 for u32, 2147483648 and
    // -2147483649 for i32. The first row also lacks `note`, but that field is optional, so delta
    // is the one named. Arrays that are too short and too long get different wording, and text
    // after a complete record is refused.
    const std::vector<Case> cases = {
        {R"({"name":"a","count":1,"tags":[],"color":"red"})", "missing field `delta` at line 1 column 46"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
        {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {R"({"name":"a","count":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
        {R"({"name":"a","count":1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
        {R"({"name":"a","count":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 23"},
        {R"({"name":"a","count":1,"note":null,"tags":{},"color":"red","delta":0})",
         "invalid type: map, expected a sequence at line 1 column 43"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":[1]})", "invalid type: sequence, expected a string at line 1 column 11"},
        {"\"x\"", "invalid type: string \"x\", expected struct Item at line 1 column 3"},
        {R"({"name":"a","count":1,"note":null,"tags":[],"color":"Red","delta":0})",
         "unknown variant `Red`, expected `red` or `darkBlue` at line 1 column 57"},
        {R"({"name":"a","count":1,"note":null,"tags":[],"color":"red","delta":2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 76"},
        {R"({"name":"a","count":1,"note":null,"tags":[],"color":"red","delta":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 77"},
        {R"(["a",1,null,[],"red"])",
         "invalid length 5, expected struct Item with 6 elements at line 1 column 21"},
        {R"(["a",1,null,[],"red",0,7,8])",
         "invalid length 8, expected fewer elements in array at line 1 column 27"},
        {R"({"name":"a","count":1,"note":null,"tags":[],"color":"red","delta":0} x)",
         "trailing characters at line 1 column 70"},
        {"{\n  \"name\": \"a\",\n  \"name\": 1\n}", "duplicate field `name` at line 3 column 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<test::Item>(c.text), c.message) << c.text;
}

TEST(RecordsReader, ReportsSyntaxErrorsWithPosition) {
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
        {R"({"name" "a"})", "expected `:` at line 1 column 9"},
        {R"({"name":"a",})", "trailing comma at line 1 column 13"},
        {R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13"},
        {R"({name:1})", "key must be a string at line 1 column 2"},
        {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
        {R"({"name":"\q"})", "invalid escape at line 1 column 11"},
        {R"({"name":tru})", "expected ident at line 1 column 12"},
        {R"({"name":01})", "invalid number at line 1 column 10"},
        {"{\"name\":\"a\nb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{\"name\":\"\xff\"}", "invalid UTF-8 in string at line 1 column 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<test::Item>(c.text), c.message) << c.text;
}

TEST(RecordsReader, ReadsObjectAndArrayForms) {
    const test::Item want{"a", 1, "n", {"t"}, test::Color::dark_blue, -4};
    // Object keys may come in any order; the result is the same as in declaration order.
    EXPECT_EQ(
        read<test::Item>(R"({"delta":-4,"color":"darkBlue","tags":["t"],"note":"n","count":1,"name":"a"})"),
        want);
    // In array form the position decides the field, so the order here is fixed: name, count, note,
    // tags, color, delta.
    EXPECT_EQ(read<test::Item>(R"(["a",1,"n",["t"],"darkBlue",-4])"), want);
    // Space is allowed between tokens, and an enumeration value may also be written as an object
    // with one key and null.
    EXPECT_EQ(
        read<test::Item>(R"( { "name" : "a" , "count" : 1 , "tags" : [ "t" ] , "color" : {"darkBlue":null},
                                   "delta" : -4, "note": "n" } )"),
        want);
    // Missing and null optionals are absent.
    EXPECT_EQ(
        read<test::Item>(R"({"name":"a","count":1,"tags":[],"color":"red","delta":0,"note":null})").note,
        std::nullopt);
}

TEST(RecordsReader, SkipsUnknownMembersWhateverTheirValue) {
    // A skipped value must still be read properly. This one nests objects in an array and has a
    // string with an escaped quote and a brace; taking that brace as the end of the object would
    // lose the name that follows.
    auto item = read<test::Item>(
        R"({"colour":{"deep":[1,{"x":null}],"s":"\u00e9\"}"},"name":"a","count":1,"tags":[],"color":"red","delta":0,"z":-1e5})");
    EXPECT_EQ(item.name, "a");
}

TEST(RecordsReader, HonoursAliasesDefaultsAndRenamedKeys) {
    auto c = read<test::Connection>(R"({"name":"db","password_ref":"ref","new":"n"})");
    // The alias `password_ref` fills passwordRef, and the missing port and schemas take their
    // defaults, 5432 and an empty list. The key `new` is a C++ keyword, so the member behind it
    // has to have another name.
    EXPECT_EQ(c, (test::Connection{"db", "ref", 5432, {}, "n"}));
    EXPECT_EQ(read<test::Connection>(R"({"name":"db","passwordRef":"r","new":"n","port":1})").passwordRef,
              "r");
    // The alias and the key itself are one field, so giving both is a repetition, reported under
    // the main name.
    EXPECT_EQ(error_of<test::Connection>(R"({"name":"db","passwordRef":"a","password_ref":"b","new":""})"),
              "duplicate field `passwordRef` at line 1 column 46");
    // passwordRef is missing here too but is not what gets reported, so of the two just `new` is
    // required.
    EXPECT_EQ(error_of<test::Connection>(R"({"name":"db"})"), "missing field `new` at line 1 column 13");
    // The message uses the record's own name, DbConnection, which differs from the C++ type's
    // name.
    EXPECT_EQ(error_of<test::Connection>("7"),
              "invalid type: integer `7`, expected struct DbConnection at line 1 column 1");
    // Writing uses the main key and not the alias, and includes fields that were filled from
    // defaults.
    EXPECT_EQ(to_json(c), R"({"name":"db","passwordRef":"ref","port":5432,"schemas":[],"new":"n"})");
}

TEST(RecordsReader, RefusesUnknownMembersWhenTheRecordSaysSo) {
    // Elsewhere unknown members are skipped; this record refuses them and lists the fields it
    // knows.
    EXPECT_EQ(error_of<test::Strict>(R"({"id":"a","x":1})"),
              "unknown field `x`, expected `id` at line 1 column 14");
    EXPECT_EQ(read<test::Strict>(R"({"id":"a"})").id, "a");
}

TEST(RecordsReader, CollectsFurtherMembersIntoTheExtraMap) {
    auto s = read<test::Settings>(R"({"syncEnabled":false,"fontSize":14,"theme":null})");
    // fontSize is the one member that goes to the map. theme is a declared field, so its null does
    // not count as a further member.
    EXPECT_EQ(s.rest.size(), 1u);
    // Declared fields are written first and the collected ones after them, so the order can differ
    // from the text that was read.
    EXPECT_EQ(to_json(s), R"({"theme":null,"syncEnabled":false,"fontSize":14})");
    EXPECT_EQ(error_of<test::Settings>(R"({"fontSize":14})"),
              "missing field `syncEnabled` at line 1 column 15");
}

TEST(RecordsReader, ReadsUnitEnumerationsFromStringOrSingleKeyObject) {
    EXPECT_EQ(read<test::Environment>(R"({"staging":null})"), test::Environment::staging);
    EXPECT_EQ(read<test::Environment>(R"("production")"), test::Environment::production);
    // The object form needs exactly one key with null as its value. No key and two keys get the
    // same reason, but at different places: at the closing brace, and at the colon after the
    // second key.
    const std::vector<Case> cases = {
        {R"("Staging")",
         "unknown variant `Staging`, expected one of `none`, `development`, `staging`, `production` at line "
         "1 column 9"},
        {R"({"staging":1})", "invalid type: integer `1`, expected unit variant at line 1 column 12"},
        {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
        {R"({"staging":null,"none":null})",
         "invalid value: map, expected map with a single key at line 1 column 23"},
        {R"(5)", "invalid type: integer `5`, expected string or map at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<test::Environment>(c.text), c.message) << c.text;
    // The wording follows the number of variants: one is named alone, two are joined with "or",
    // more follow "one of", and none at all has its own phrase on the next line.
    EXPECT_EQ(error_of<test::Single>(R"("x")"), "unknown variant `x`, expected `only` at line 1 column 3");
    EXPECT_EQ(unknown_variant("x", {}), "unknown variant `x`, there are no variants");
}

TEST(RecordsReader, ReadsInternallyTaggedValuesWithTheTagAnywhere) {
    // A heading without a level gets level 2.
    EXPECT_EQ(read<test::UiElement>(R"({"type":"heading","content":"Status"})"),
              test::UiElement(test::ui::Heading{"Status", 2}));
    // The tag comes last here, so content and level have to be kept until the type is known.
    EXPECT_EQ(read<test::UiElement>(R"({"content":"Status","level":3,"type":"heading"})"),
              test::UiElement(test::ui::Heading{"Status", 3}));
    // A divider has no fields, and the extra content is ignored.
    EXPECT_EQ(read<test::UiElement>(R"({"type":"divider","content":"x"})"),
              test::UiElement(test::ui::Divider{}));
    // In array form the tag is the first element and the variant's fields follow.
    EXPECT_EQ(read<test::UiElement>(R"(["button","Run","go"])"),
              test::UiElement(test::ui::Button{"Run", "go"}));
    const std::string nested =
        R"({"type":"row","children":[{"type":"row","children":[{"type":"text","content":"a","muted":true}]}]})";
    // Rows hold elements of their own kind, so the tag is resolved again at each depth. Comparing
    // with the input text also shows that the tag is written first.
    EXPECT_EQ(to_json(read<test::UiElement>(nested)), nested);
    // The tag counts as an element in array form: `["button","Run"]` has length 2, and 3 are
    // expected for tag, label and action. The level is a u8, so 300 is out of range.
    const std::vector<Case> cases = {
        {R"({"type":"button","label":"Run"})", "missing field `action` at line 1 column 31"},
        {R"({"type":"button"})", "missing field `label` at line 1 column 17"},
        {R"({"content":"x"})", "missing field `type` at line 1 column 15"},
        {R"({"type":"chart"})",
         "unknown variant `chart`, expected one of `text`, `heading`, `button`, `divider`, `row` at line 1 "
         "column 15"},
        {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        {R"("text")",
         "invalid type: string \"text\", expected internally tagged enum UiElement at line 1 column 6"},
        {R"({"type":"heading","content":"a","level":300})",
         "invalid value: integer `300`, expected u8 at line 1 column 43"},
        {R"(["button","Run"])",
         "invalid length 2, expected struct variant UiElement::Button with 3 elements at line 1 column 16"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<test::UiElement>(c.text), c.message) << c.text;
}

TEST(RecordsReader, ReadsExternallyTaggedValues) {
    // A variant without fields may be a plain string or a key with null. Shared has fields, so the
    // bare string `"Shared"` is refused below.
    EXPECT_EQ(read<test::VaultType>(R"("Private")"), test::VaultType(test::vault_type::Private{}));
    EXPECT_EQ(read<test::VaultType>(R"({"Private":null})"), test::VaultType(test::vault_type::Private{}));
    EXPECT_EQ(read<test::VaultType>(R"({"Shared":{"members":[]}})"),
              test::VaultType(test::vault_type::Shared{}));
    const std::vector<Case> cases = {
        {R"("Shared")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
        {R"("Public")", "unknown variant `Public`, expected `Private` or `Shared` at line 1 column 8"},
        {R"({"Shared":{}})", "missing field `members` at line 1 column 12"},
        {R"({"Shared":1})",
         "invalid type: integer `1`, expected struct variant VaultType::Shared at line 1 column 11"},
        {R"([])", "invalid type: sequence, expected string or map at line 1 column 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<test::VaultType>(c.text), c.message) << c.text;
}

TEST(RecordsReader, TriesUntaggedVariantsInOrder) {
    EXPECT_EQ(read<test::Origin>(R"({"repo":"r","sha256":"s"})"),
              test::Origin(test::origin::Registry{"r", "s"}));
    EXPECT_EQ(read<test::Origin>(R"("local")"), test::Origin(std::string("local")));
    // Each variant's own reason is dropped when none fits. The message does not say that sha256
    // was missing.
    EXPECT_EQ(error_of<test::Origin>(R"({"repo":"r"})"),
              "data did not match any variant of untagged enum Origin at line 1 column 12");
    // Text that is broken as JSON is reported as such, not as a failure to match a variant.
    EXPECT_EQ(error_of<test::Origin>(R"({"repo":"r")"), "EOF while parsing an object at line 1 column 11");
}

TEST(RecordsReader, ReadsListsMapsAndPlainValues) {
    EXPECT_EQ(read<std::vector<std::uint8_t>>("[0,17,255]"), (std::vector<std::uint8_t>{0, 17, 255}));
    EXPECT_EQ(error_of<std::vector<std::uint8_t>>("[0,256]"),
              "invalid value: integer `256`, expected u8 at line 1 column 6");
    // An object is not taken for a list of one, even if it is a valid Feed.
    EXPECT_EQ(error_of<std::vector<test::Feed>>(R"({"url":"x","size":1})"),
              "invalid type: map, expected a sequence at line 1 column 20");
    // The column belongs to the faulty element: the second one closes at column 27, while the list
    // goes on to column 28.
    EXPECT_EQ(error_of<std::vector<test::Feed>>(R"([{"url":"x","size":1},["y"]])"),
              "invalid length 1, expected struct Feed with 2 elements at line 1 column 27");
    EXPECT_EQ(error_of<std::vector<test::Private>>(R"([["a","b"]])"),
              "invalid length 2, expected fewer elements in array at line 1 column 10");
    EXPECT_EQ(error_of<std::vector<test::Private>>(R"([[]])"),
              "invalid length 0, expected struct Private with 1 element at line 1 column 3");
    EXPECT_EQ((read<std::map<std::string, int>>(R"({"a":1,"b":-2})")),
              (std::map<std::string, int>{{"a", 1}, {"b", -2}}));
    // A whole number is accepted where a fraction is expected; the reverse, 1.5 for an integer, is
    // not.
    EXPECT_EQ(read<double>("1"), 1.0);
    EXPECT_EQ(read<double>("-2.5e3"), -2500.0);
    EXPECT_EQ(read<std::optional<double>>("null"), std::nullopt);
    EXPECT_EQ(read<std::string>(R"("a\u00e9\ud83d\ude80\n")"), "a\xC3\xA9\xF0\x9F\x9A\x80\n");
    EXPECT_EQ(read<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // One more than the largest u64 no longer fits an integer and is read as a floating point
    // number. The refusal is therefore about the type and not about the range, unlike 256 for u8.
    EXPECT_EQ(error_of<std::uint64_t>("18446744073709551616"),
              "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
    EXPECT_EQ(read<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(error_of<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
    auto v = read<boost::json::value>(R"({"a":[1,-1,1.5,"s",null,false,{}]})");
    // A generic value keeps the kinds apart, so 1 is not written back as 1.0.
    EXPECT_EQ(to_json(v), R"({"a":[1,-1,1.5,"s",null,false,{}]})");
}

// Parsed JSON no longer knows where its parts stood in the text, so these messages end after the
// reason. Aliases and defaults work as they do for text.
TEST(RecordsReader, ReadsFromParsedValuesWithoutPosition) {
    auto ok =
        from_value<test::Connection>(boost::json::parse(R"({"name":"db","password_ref":"r","new":"n"})"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->passwordRef, "r");
    auto bad = from_value<std::vector<test::Feed>>(boost::json::parse(R"({"url":"x"})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "invalid type: map, expected a sequence");
    auto floating = from_value<std::uint32_t>(boost::json::value(1.5));
    EXPECT_EQ(floating.message(), "invalid type: floating point `1.5`, expected u32");
}

TEST(RecordsReader, RoundTripsWhatItWrites) {
    // The name holds a quote, a backslash, a newline and a control character, each of which the
    // writer must escape, and the tags include an empty and a non-ASCII string.
    const test::Item item{"q\"\\\n\x01", 9, std::nullopt, {"", "é"}, test::Color::dark_blue, -1};
    EXPECT_EQ(read<test::Item>(to_json(item)), item);
    EXPECT_EQ(read<test::Item>(to_json_pretty(item)), item);
    // The numbers must come back exactly, not nearly. 100.0 / 3.0 needs all its digits, and 5e-324
    // is the smallest positive double.
    for (double d : {0.1, 1e300, 5e-324, 100.0 / 3.0, -0.0, 123456.789})
        EXPECT_EQ(read<double>(to_json(d)), d);
}

}  // namespace
}  // namespace quorv::records

namespace quorv::records {
namespace {

// JSON has no spelling for NaN, so null stands for it both ways. An optional double reads the same
// null as absent instead. isnan is needed because NaN does not equal itself.
TEST(RecordsReader, ReadsNullAsNotANumberWhereAFractionIsExpected) {
    auto d = from_json<double>("null");
    ASSERT_TRUE(d.ok());
    EXPECT_TRUE(std::isnan(*d));
    EXPECT_EQ(to_json(*d), "null");
}

TEST(RecordsReader, StopsAtTheNestingLimit) {
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // The 129th open bracket is the one refused, at column 129, so 128 levels are the most that
    // can be open. The 100 levels below stay under that.
    EXPECT_EQ(error_of<boost::json::value>(deep), "recursion limit exceeded at line 1 column 129");
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_EQ(to_json(read<boost::json::value>(fine)), fine);
    std::string nested;
    // Each round opens an object and an array, so 150 rounds make 300 levels. Nothing is closed,
    // yet the limit must be reported and not the early end of the text, because it is reached
    // first.
    for (int i = 0; i < 150; ++i) nested += R"({"type":"row","children":[)";
    EXPECT_NE(error_of<test::UiElement>(nested).find("recursion limit exceeded"), std::string::npos);
}

TEST(RecordsReader, ReadsFixedArraysTuplesAndMapsWithLaterKeysWinning) {
    // The extra parentheses keep the comma in the type from splitting the macro's arguments.
    EXPECT_EQ((read<std::array<std::uint8_t, 3>>("[1,2,3]")), (std::array<std::uint8_t, 3>{1, 2, 3}));
    // A fixed array needs exactly its length; too few and too many are both refused, with
    // different wording.
    EXPECT_EQ((error_of<std::array<std::uint8_t, 3>>("[1,2]")),
              "invalid length 2, expected an array of length 3 at line 1 column 5");
    EXPECT_EQ((error_of<std::array<std::uint8_t, 3>>("[1,2,3,4]")),
              "invalid length 4, expected fewer elements in array at line 1 column 9");
    using Duplicate = std::pair<test::Feed, test::Feed>;
    const Duplicate pair{{"a", 1}, {"b", 2}};
    // A pair is written as an array of two elements, and is read back from the same form.
    EXPECT_EQ(to_json(pair), R"([{"url":"a","size":1},{"url":"b","size":2}])");
    EXPECT_EQ(read<Duplicate>(to_json(pair)), pair);
    // In a map the later of two equal keys wins, whereas a record refuses a repeated field.
    EXPECT_EQ((read<std::map<std::string, int>>(R"({"a":1,"a":2})").at("a")), 2);
}

TEST(RecordsWriter, PrettyPrintsNestedEmptyContainers) {
    std::map<std::string, std::vector<int>> v{{"a", {}}, {"b", {1}}};
    // Empty lists stay on one line as `[]`, while filled ones put each element on its own line,
    // indented by two spaces per level.
    EXPECT_EQ(to_json_pretty(v), "{\n  \"a\": [],\n  \"b\": [\n    1\n  ]\n}");
}

}  // namespace
}  // namespace quorv::records
