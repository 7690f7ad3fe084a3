#include "ssh/session_log/printable_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv::ssh::session_log {
namespace {

std::string run(const std::vector<std::string>& chunks) {
    PrintableFilter filter;
    std::string out;
    for (const auto& c : chunks) out += filter.feed(c);
    return out;
}

TEST(PrintableFilterTest, KeepsTextTabLfCrAndDropsControlsAndSequences) {
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::string expected;
    };
    const Case cases[] = {
        {"sgr around a word", {"\x1b[1mbold\x1b[0m\r\n"}, "bold\r\n"},
        {"tab kept, bell and backspace dropped",
         {"a\tb\x07\x08"
          "c"},
         "a\tbc"},
        {"cursor movement", {"x\x1b[2;5Hy\x1b[?25lz"}, "xyz"},
        {"osc title ended by bel",
         {"\x1b]0;title\x07"
          "after"},
         "after"},
        {"osc title ended by st", {"\x1b]2;t\x1b\\after"}, "after"},
        {"dcs string", {"\x1bPq#0;2;0;0;0\x1b\\ok"}, "ok"},
        {"charset designation", {"\x1b(Bplain"}, "plain"},
        {"keypad mode", {"\x1b=k\x1b>"}, "k"},
        {"c1 csi as a code point",
         {"\xC2\x9B"
          "31mred"},
         "red"},
        {"c1 control dropped",
         {"a\xC2\x85"
          "b"},
         "ab"},
        {"del dropped",
         {"a\x7f"
          "b"},
         "ab"},
        {"can aborts a sequence",
         {"\x1b[12\x18"
          "x"},
         "x"},
        {"utf-8 text kept",
         {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
         "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"invalid byte is U+FFFD",
         {"a\xFF"
          "b"},
         "a\xEF\xBF\xBD"
         "b"},
        {"cut-off sequence is U+FFFD",
         {"a\xE2\x82"
          "b"},
         "a\xEF\xBF\xBD"
         "b"},
        {"overlong form is U+FFFD", {"\xC0\xAF"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate half is U+FFFD", {"\xED\xA0\x80"}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Split between chunks.
        {"three-byte character split", {"\xE2", "\x82\xAC!"}, "\xE2\x82\xAC!"},
        {"four-byte character split thrice", {"\xF0", "\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
        {"control sequence split", {"\x1b", "[3", "1m"}, ""},
        {"control sequence split around text", {"a\x1b[", "0mb"}, "ab"},
        {"osc split", {"\x1b]0;ti", "tle\x07", "x"}, "x"},
        {"dcs split at its string terminator", {"\x1bPq#0;2", ";0\x1b", "\\ok"}, "ok"},
        {"c1 csi split inside its character",
         {"\xC2",
          "\x9B"
          "31",
          "mred"},
         "red"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.chunks), c.expected) << c.name;
}

TEST(PrintableFilterTest, EachChunkGivesOnlyWhatItCompletes) {
    PrintableFilter filter;
    EXPECT_EQ(filter.feed(std::string("ab\xE2\x82")), "ab");
    EXPECT_EQ(filter.feed(std::string("\xAC")), "\xE2\x82\xAC");
    EXPECT_EQ(filter.feed(std::string("\x1b[1")), "");
    EXPECT_EQ(filter.feed(std::string("mZ")), "Z");
}

}  // namespace
}  // namespace quorv::ssh::session_log
