// Texts made fit for showing (control characters out, cut by characters) and full Unicode
// lower-casing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/lower_case.hpp"
#include "text/shorten.hpp"
#include "text/utf8.hpp"

namespace quorv::text {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(CleanAndShorten, Cases) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string out;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
    const std::vector<Case> cases = {
        {"abc", 3, "abc"},
        {"abc", 2, "ab" + kEllipsis},
        {"abc", 0, kEllipsis},
        {"", 0, ""},
        {"", 5, ""},
        {"\x01\x1f\x7f\xc2\x80\xc2\x9f", 0, ""},  // C0, DEL and C1 only
        {"\x01\x1f\x7f\xc2\x80\xc2\x9f", 10, ""},
        {"a\tb\rc\nd", 10, "abcd"},
        {"ab\ncd\nef\ngh\nij\n", 10, "abcdefghij"},  // the limit counts the cleaned text
        {emoji + emoji + emoji + emoji + emoji, 4, emoji + emoji + emoji + emoji + kEllipsis},
        {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t" + kEllipsis},  // never splits a character
        {"a\xe2\x80\x8b\xe2\x80\xae"
         "b",
         10,
         "a\xe2\x80\x8b\xe2\x80\xae"
         "b"},                              // format characters stay
        {"e\xcc\x81", 1, "e" + kEllipsis},  // a combining mark is a character of its own
        {"\xc2\xa0 x", 3, "\xc2\xa0 x"},    // blanks stay
        {"a\xffz", 5, "a\xef\xbf\xbdz"},    // an invalid byte becomes U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_and_shorten(c.text, c.limit), c.out) << c.text << " " << c.limit;
}

TEST(LowerCase, FullMapping) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ADMIN", "admin"},
        {"Webmail", "webmail"},
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},                                // ÉTÉ
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ: final sigma
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},  // ΣΑ: sigma not at the end
        {"\xc4\xb0", "i\xcc\x87"},                 // İ becomes two characters
        {"K", "k"},
        {"\xe2\x84\xaa", "k"},  // KELVIN SIGN
        {"a b\tC", "a b\tc"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

TEST(Utf8Lossy, IncompleteAndInvalid) {
    EXPECT_EQ(decode_utf8_lossy("abc"), "abc");
    EXPECT_EQ(decode_utf8_lossy("a\xc3"), "a\xef\xbf\xbd");
    EXPECT_EQ(decode_utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");
    EXPECT_EQ(decode_utf8_lossy("\xff"
                                "a\xc3\xa9"),
              "\xef\xbf\xbd"
              "a\xc3\xa9");
}

}  // namespace
}  // namespace quorv::text
