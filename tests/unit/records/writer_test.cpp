#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

#include "records/job_events.hpp"
#include "records/json_text.hpp"
#include "records/records.hpp"
#include "test_types.hpp"

namespace quorv::records {
namespace {

TEST(RecordsWriter, WritesMembersInDeclaredOrderWithNullForAbsent) {
    test::Item item{"a", 7, std::nullopt, {}, test::Color::red, -3};
    EXPECT_EQ(to_json(item), R"({"name":"a","count":7,"note":null,"tags":[],"color":"red","delta":-3})");
}

TEST(RecordsWriter, LeavesOutMembersDeclaredSo) {
    test::IceServer none{{"stun:x"}, std::nullopt, std::nullopt, false, {}};
    EXPECT_EQ(to_json(none), R"({"urls":["stun:x"],"credential":null})");
    test::IceServer all{{"turn:y"}, "u", "c", true, {"k"}};
    EXPECT_EQ(to_json(all),
              R"({"urls":["turn:y"],"username":"u","credential":"c","relay":true,"extras":["k"]})");
}

TEST(RecordsWriter, EscapesStringsLikeTheFrontEndExpects) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", R"("plain")"},
        {"line\nbreak\ttab \"q\" back\\slash", R"("line\nbreak\ttab \"q\" back\\slash")"},
        {"\b\f\r", R"("\b\f\r")"},
        {"esc\x1b", R"("esc\u001b")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x7f", "\"\x7f\""},
        {"Grüße / ünïcödé 🚀", "\"Grüße / ünïcödé 🚀\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_json(in), out) << in;
}

// The escaper skips eight bytes at a time where none needs an escape: every byte value, at every
// place within and across those words, comes out as a byte-by-byte escaper writes it.
TEST(RecordsWriter, EscapesEveryByteWhereverItStands) {
    auto one_by_one = [](std::string_view in) {
        std::string out = "\"";
        for (const char ch : in) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    if (c < 0x20) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += ch;
                    }
            }
        }
        return out + "\"";
    };
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string in(20, 'a');
            in[at] = static_cast<char>(byte);
            std::string out;
            append_escaped(out, in);
            ASSERT_EQ(out, one_by_one(in)) << "byte " << byte << " at " << at;
        }
    }
}

TEST(RecordsWriter, WritesDoublesInShortestRoundTripForm) {
    const std::vector<std::pair<double, std::string>> cases = {
        {100.0, "100.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100.0 / 3.0, "33.333333333333336"},
        {1.0 / 3.0 * 100.0, "33.33333333333333"},
        {0.1, "0.1"},
        {1e-7, "1e-7"},
        {0.0001, "0.0001"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_json(in), out) << out;
}

TEST(RecordsWriter, WritesIntegersOfEveryWidth) {
    EXPECT_EQ(to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(to_json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(to_json(std::uint8_t{255}), "255");
    EXPECT_EQ(to_json(std::int16_t{-5}), "-5");
    EXPECT_EQ(to_json(std::vector<std::uint8_t>{0, 17, 255}), "[0,17,255]");
}

TEST(RecordsWriter, WritesEmptyContainersAndMaps) {
    EXPECT_EQ(to_json(std::vector<int>{}), "[]");
    EXPECT_EQ(to_json(std::map<std::string, int>{}), "{}");
    EXPECT_EQ(to_json(std::map<std::string, int>{{"a", 1}, {"b", 2}}), R"({"a":1,"b":2})");
    EXPECT_EQ(to_json(std::vector<std::vector<std::string>>{{"a", "b"}, {}}), R"([["a","b"],[]])");
    EXPECT_EQ(to_json(std::monostate{}), "null");
}

TEST(RecordsWriter, WritesTagFirstForInternallyTaggedValues) {
    EXPECT_EQ(to_json(JobEvent{job_event::Progress{"Importing", 400, 1000, 400}}),
              R"({"kind":"progress","step":"Importing","done":400,"total":1000,"rows":400})");
    EXPECT_EQ(to_json(JobEvent{job_event::Summary{3, 1200, 15, {}}}),
              R"({"kind":"done","tables":3,"rows":1200,"statements":15,"failed":[]})");
    EXPECT_EQ(to_json(JobEvent{job_event::Failed{"boom"}}), R"({"kind":"failed","message":"boom"})");
    EXPECT_EQ(to_json(PluginStatus{plugin_status::Error{"bad"}}), R"({"status":"Error","message":"bad"})");
    EXPECT_EQ(to_json(PluginStatus{plugin_status::Loaded{}}), R"({"status":"Loaded"})");
}

TEST(RecordsWriter, WritesExternallyTaggedAndUntaggedValues) {
    EXPECT_EQ(to_json(test::VaultType{test::vault_type::Private{}}), R"("Private")");
    EXPECT_EQ(to_json(test::VaultType{test::vault_type::Shared{{"a", "b"}}}),
              R"({"Shared":{"members":["a","b"]}})");
    EXPECT_EQ(to_json(test::Origin{test::origin::Registry{"r", "x"}}), R"({"repo":"r","sha256":"x"})");
    EXPECT_EQ(to_json(test::Origin{std::string("local")}), R"("local")");
}

TEST(RecordsWriter, PassesJsonValuesThrough) {
    boost::json::value v = boost::json::parse(R"({"a":[1,-2,1.5,null,true,"x"],"b":{}})");
    EXPECT_EQ(to_json(v), R"({"a":[1,-2,1.5,null,true,"x"],"b":{}})");
}

TEST(RecordsWriter, PrettyPrintsWithTwoSpaces) {
    test::Item item{"a", 7, std::nullopt, {"x", "y"}, test::Color::dark_blue, 0};
    EXPECT_EQ(to_json_pretty(item),
              "{\n  \"name\": \"a\",\n  \"count\": 7,\n  \"note\": null,\n  \"tags\": [\n    \"x\",\n    "
              "\"y\"\n  ],\n"
              "  \"color\": \"darkBlue\",\n  \"delta\": 0\n}");
    EXPECT_EQ(to_json_pretty(std::vector<int>{}), "[]");
}

TEST(RecordsWriter, FailsOnlyForPathsThatAreNotUtf8) {
    test::FileEntry good{"/tmp/ok"};
    EXPECT_EQ(try_to_json(good).value(), R"({"path":"/tmp/ok"})");
    test::FileEntry bad{std::filesystem::path(std::string("/tmp/\xff"))};
    auto r = try_to_json(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "path contains invalid UTF-8 characters");
}

TEST(RecordsWriter, AppendsToAnExistingBuffer) {
    std::string out = "x=";
    write(out, std::vector<bool>{true, false});
    EXPECT_EQ(out, "x=[true,false]");
}

}  // namespace
}  // namespace quorv::records
