// Previews and key pages built from replies: lengths, truncation, binary strings, scores that are
// not finite, stream entries of odd shapes, and keys gone between SCAN and TYPE.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "db/redis/browse.hpp"
#include "records/records.hpp"

namespace preview_test {

using namespace quorv;
using namespace quorv::db::redis;

// Feeds hand-built replies to the functions behind the key browser and compares the results,
// mostly as JSON, so no server is needed. The small builders make the replies; a preview takes a
// key's type, its remaining time and the replies to that type's commands, in the order the
// commands were asked. The tests therefore lean on each other: the command test fixes which reply
// comes first, and the preview tables assume that order. Key pages are checked the same way, from
// a flat list of replies covering several keys.
Reply bulk(std::string s) {
    return Reply::make_bulk(std::move(s));
}
Reply arr(std::vector<Reply> items) {
    return Reply::make_array(std::move(items));
}
Reply num(std::int64_t n) {
    return Reply::make_integer(n);
}
// Builds a double reply with both its value and its text filled in, as the zset rows with nested
// pairs need.
Reply dbl(double value, std::string text) {
    Reply r;
    r.kind = Reply::Kind::number;
    r.number = value;
    r.text = std::move(text);
    return r;
}

TEST(RedisPreview, BuildsEachType) {
    struct Case {
        std::string type;
        // Milliseconds left: 1500 is kept as it is, while the negative answers -1 (no expiry) and
        // -2 (no such key) both become a null `ttlMs`.
        Reply pttl;
        // The length comes first and the content second. Hash and set content is a scan reply, so
        // it is wrapped once more as a cursor followed by the items. The list is empty for types
        // that have no preview commands.
        std::vector<Reply> replies;
        std::string json;
    };
    // `truncated` follows from comparing the reported length with what was kept. The first hash
    // reports 3 fields but its reply ends after "f2", giving 2 entries, the last with an empty
    // value, so it is truncated. The first stream reports 3 entries, but the one that is not an
    // array is dropped, leaving 2. In the first zset an unreadable or absent score becomes 0.0 and
    // an infinite one null, and all 4 members remain, so it is not truncated.
    const std::vector<Case> cases = {
        {"string",
         num(-1),
         {num(5), bulk("hello")},
         R"({"key":"k","ttlMs":null,"length":5,"truncated":false,"value":{"kind":"string","value":"hello","binary":false},"keyBytes":null})"},
        {"string",
         num(1500),
         {num(2), bulk(std::string("\x00\xFF", 2))},
         R"({"key":"k","ttlMs":1500,"length":2,"truncated":false,"value":{"kind":"string","value":"0x00ff","binary":true},"keyBytes":null})"},
        // Longer than the bytes read: the start, marked truncated; a character cut in two at the end
        // is left out rather than making the text binary.
        {"string",
         num(-1),
         {num(9000000), bulk("ab\xC3")},
         R"({"key":"k","ttlMs":null,"length":9000000,"truncated":true,"value":{"kind":"string","value":"ab","binary":false},"keyBytes":null})"},
        {"hash",
         num(-1),
         {num(3), arr({bulk("0"), arr({bulk("f1"), bulk("v1"), bulk("f2")})})},
         R"({"key":"k","ttlMs":null,"length":3,"truncated":true,"value":{"kind":"hash","entries":[["f1","v1"],["f2",""]]},"keyBytes":null})"},
        {"list",
         num(-1),
         {num(2500), arr({bulk("a"), bulk("b")})},
         R"({"key":"k","ttlMs":null,"length":2500,"truncated":true,"value":{"kind":"list","items":["a","b"]},"keyBytes":null})"},
        {"list",
         num(-1),
         {num(2), arr({bulk("a"), bulk("\xFF")})},
         R"({"key":"k","ttlMs":null,"length":2,"truncated":false,"value":{"kind":"list","items":["a","\\xff"],"itemBytes":[null,"ff"]},"keyBytes":null})"},
        // Fields, values and members outside UTF-8 keep their bytes, as keys do: shown with "\xNN" and
        // carried as hex digits beside the texts.
        {"hash",
         num(-1),
         {num(1), arr({bulk("0"), arr({bulk("f\xFE"), bulk("\xC3\xA9\x80")})})},
         R"({"key":"k","ttlMs":null,"length":1,"truncated":false,"value":{"kind":"hash","entries":[["f\\xfe","é\\x80"]],"entryBytes":[["66fe","c3a980"]]},"keyBytes":null})"},
        {"set",
         num(-1),
         {num(1), arr({bulk("0"), arr({bulk("\x01\xFF")})})},
         R"({"key":"k","ttlMs":null,"length":1,"truncated":false,"value":{"kind":"set","members":["\u0001\\xff"],"memberBytes":["01ff"]},"keyBytes":null})"},
        {"set",
         num(-1),
         {num(1), arr({bulk("0"), arr({bulk("m")})})},
         R"({"key":"k","ttlMs":null,"length":1,"truncated":false,"value":{"kind":"set","members":["m"]},"keyBytes":null})"},
        {"zset",
         num(-1),
         {num(4), arr({bulk("a"), bulk("1.5"), bulk("b"), bulk("inf"), bulk("c"), bulk("x"), bulk("d")})},
         R"({"key":"k","ttlMs":null,"length":4,"truncated":false,"value":{"kind":"zset","members":[["a",1.5],["b",null],["c",0.0],["d",0.0]]},"keyBytes":null})"},
        // After HELLO 3 the members come as [member, double] pairs.
        {"zset",
         num(-1),
         {num(2), arr({arr({bulk("a"), dbl(1.5, "1.5")}), arr({bulk("b"), dbl(HUGE_VAL, "inf")})})},
         R"({"key":"k","ttlMs":null,"length":2,"truncated":false,"value":{"kind":"zset","members":[["a",1.5],["b",null]]},"keyBytes":null})"},
        {"stream",
         num(-1),
         {num(3), arr({arr({bulk("2-0"), arr({bulk("f"), bulk("v"), bulk("g")})}), arr({bulk("1-0"), num(5)}),
                       bulk("odd")})},
         R"({"key":"k","ttlMs":null,"length":3,"truncated":true,"value":{"kind":"stream","entries":[["2-0",[["f","v"],["g",""]]],["1-0",[]]]},"keyBytes":null})"},
        {"stream",
         num(-1),
         {num(0), bulk("not a list")},
         R"({"key":"k","ttlMs":null,"length":0,"truncated":false,"value":{"kind":"stream","entries":[]},"keyBytes":null})"},
        {"none",
         num(-2),
         {},
         R"({"key":"k","ttlMs":null,"length":0,"truncated":false,"value":{"kind":"none"},"keyBytes":null})"},
        {"ReJSON-RL",
         num(-1),
         {},
         R"({"key":"k","ttlMs":null,"length":0,"truncated":false,"value":{"kind":"other","typeName":"ReJSON-RL"},"keyBytes":null})"},
    };
    // Several rows share a type, so on failure the type alone does not name the row; the printed
    // JSON does.
    for (const Case& c : cases)
        EXPECT_EQ(records::to_json(build_preview("k", c.type, c.pttl, c.replies)), c.json) << c.type;
}

// Elements are taken while their text fits the preview's bound: 1,000 list items of 16 KiB that
// are not UTF-8 (64 KiB of text and 32 KiB of hex digits each) give the first 42, marked
// truncated, not 96 MiB of text.
TEST(RedisPreview, HoldsNoMoreTextThanItsBound) {
    // Each 0xFF byte is shown as the four characters `\xff` and carried as two hex digits, so an
    // item costs 16,384 * 6 = 98,304 bytes of the bound.
    const std::string item(16 * 1024, '\xFF');
    std::vector<Reply> items(1000, bulk(item));
    // The length must stay the 1000 the server reported, not the number of elements kept. The JSON
    // may exceed the bound itself because it doubles each backslash: a byte of these items takes 7
    // characters there instead of 6, before quotes and commas are added.
    const auto expect_bounded = [](const records::RedisKeyPreview& preview) {
        EXPECT_TRUE(preview.truncated);
        EXPECT_EQ(preview.length, 1000U);
        EXPECT_LT(records::to_json(preview).size(), 2 * kPreviewTextBytes);
    };
    const auto list = build_preview("k", "list", num(-1), {num(1000), arr(items)});
    const auto& shown = std::get<records::redis_value::List>(list.value).items;
    // Whole-number division drops the remainder, so an item that would only partly fit must be
    // left out.
    EXPECT_EQ(shown.size(), kPreviewTextBytes / (item.size() * 6));
    // The item that is kept must be complete, not shortened to make room.
    EXPECT_EQ(shown.front(), redis_key_text(item));
    expect_bounded(list);
    // A flat run of item, "0", item, "1" and so on serves twice: as members with scores for the
    // zset, and as fields with values for the hash.
    std::vector<Reply> pairs;
    for (int i = 0; i < 1000; ++i) {
        pairs.push_back(bulk(item));
        pairs.push_back(bulk(std::to_string(i)));
    }
    const auto zset = build_preview("k", "zset", num(-1), {num(1000), arr(pairs)});
    // 64 is a loose ceiling, well under the 1000 pairs supplied, so the exact cost of a score or a
    // short value can change without breaking this check.
    EXPECT_LT(std::get<records::redis_value::Zset>(zset.value).members.size(), 64U);
    expect_bounded(zset);
    // The same pairs now sit behind a cursor, because hash content is read with HSCAN.
    const auto hash = build_preview("k", "hash", num(-1), {num(1000), arr({bulk("0"), arr(pairs)})});
    EXPECT_LT(std::get<records::redis_value::Hash>(hash.value).entries.size(), 64U);
    expect_bounded(hash);
}

TEST(RedisPreview, AsksOnlyBoundedCommands) {
    // Both ends of a Redis range count, so 0 to 999 asks for 1000 items and, for strings below, 0
    // to 1048575 asks for 1 MiB.
    EXPECT_EQ(preview_commands("list", "k"),
              (std::vector<Command>{{"LLEN", "k"}, {"LRANGE", "k", "0", "999"}}));
    EXPECT_EQ(preview_commands("zset", "k")[1], (Command{"ZRANGE", "k", "0", "999", "WITHSCORES"}));
    // XREVRANGE takes the higher end first and returns the newest entries first, so the limit
    // drops the oldest ones.
    EXPECT_EQ(preview_commands("stream", "k")[1], (Command{"XREVRANGE", "k", "+", "-", "COUNT", "500"}));
    // COUNT is a hint to HSCAN, not a hard limit: the reply can hold more than 1000 fields, so
    // this command alone does not bound the preview.
    EXPECT_EQ(preview_commands("hash", "k")[1], (Command{"HSCAN", "k", "0", "COUNT", "1000"}));
    EXPECT_EQ(preview_commands("string", "k"),
              (std::vector<Command>{{"STRLEN", "k"}, {"GETRANGE", "k", "0", "1048575"}}));
    // With nothing to ask, `build_preview` gets an empty reply list for these types, as its own
    // table covers.
    EXPECT_TRUE(preview_commands("none", "k").empty());
    EXPECT_TRUE(preview_commands("ReJSON-RL", "k").empty());
}

TEST(RedisPreview, PairsKeysWithTheirTypesAndTimes) {
    // Two replies belong to each key, its type and then its time, so key number i (from 0) reads
    // replies 2i and 2i + 1. The key that has vanished keeps its place with kind "none"; dropping
    // it would not disturb the pairing but would change the page.
    const auto entries =
        key_entries({"a", "gone", "\xFF"}, {Reply::make_simple("string"), num(-1), Reply::make_simple("none"),
                                            num(-2), Reply::make_simple("hash"), num(250)});
    EXPECT_EQ(records::to_json(entries), R"([{"key":"a","kind":"string","ttlMs":null,"keyBytes":null},)"
                                         R"({"key":"gone","kind":"none","ttlMs":null,"keyBytes":null},)"
                                         R"({"key":"\\xff","kind":"hash","ttlMs":250,"keyBytes":"ff"}])");
    // Too few replies must leave the kind empty rather than read past the end of the list.
    EXPECT_EQ(key_entries({"x"}, {})[0].kind, "");
    // A key the ACL user may not read is listed, marked, with neither kind nor time.
    const std::string noperm =
        "NOPERM this user has no permissions to access one of the keys used as arguments";
    // The `denied` field appears in the JSON only for a refused key; the entries compared above
    // have none.
    EXPECT_EQ(
        records::to_json(key_entries({"secret"}, {Reply::make_error(noperm), Reply::make_error(noperm)})),
        R"([{"key":"secret","kind":"","ttlMs":null,"keyBytes":null,"denied":true}])");
}

}  // namespace preview_test
