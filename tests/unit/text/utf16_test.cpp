// UTF-16: surrogate pairs, code points as units, UTF-16LE bytes read as text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/utf16.hpp"

namespace {

using namespace quorv::text;

std::vector<std::uint8_t> le(std::initializer_list<std::uint16_t> units) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

TEST(Utf16, SurrogatePairsBothWays) {
    EXPECT_TRUE(is_high_surrogate(0xD83D));
    EXPECT_FALSE(is_high_surrogate(0xDE00));
    EXPECT_TRUE(is_low_surrogate(0xDE00));
    EXPECT_TRUE(is_surrogate(0xDFFF));
    EXPECT_FALSE(is_surrogate(0xE000));
    EXPECT_EQ(combine_surrogates(0xD83D, 0xDE00), U'\U0001F600');
    EXPECT_EQ(combine_surrogates(0xDBFF, 0xDFFF), U'\U0010FFFF');

    std::u16string units;
    append_utf16(units, U'A');
    append_utf16(units, U'\uFFFD');
    append_utf16(units, U'\U0001F600');
    append_utf16(units, U'\U00010000');
    EXPECT_EQ(units, std::u16string(u"A\uFFFD\U0001F600\U00010000"));
}

TEST(Utf16, LengthOfUtf8Text) {
    struct Case {
        std::string text;
        std::size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},          // U+00E9: one unit
        {"\xE2\x82\xAC", 1},      // U+20AC: one unit
        {"\xF0\x9F\x98\x80", 2},  // U+1F600: a surrogate pair
        {"a\xF0\x9F\x98\x80\xC3\xA9\x62", 5},
        {"\xFF\xFE", 2},  // each bad byte one unit
        {"\xF0\x9F", 2},  // a cut-off sequence, byte by byte
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(Utf16, Utf8TextAsUnits) {
    struct Case {
        std::string text;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong "/" is no character
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // nor is an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // nor a value past U+10FFFF
        {"\xE2\x82z", u"\uFFFD\uFFFDz"},                    // a cut sequence, byte by byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.text), c.units) << c.text;
        EXPECT_EQ(utf8_to_utf16(c.text).size(), utf16_length(c.text)) << c.text;
    }
}

TEST(Utf16, LittleEndianBytesAsText) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        Utf16Nul nul;
        std::string text;
    } cases[] = {
        {le({'h', 0xE9, 0x20AC}), Utf16Nul::keep, "h\xC3\xA9\xE2\x82\xAC"},
        {le({0xD83D, 0xDE00}), Utf16Nul::keep, "\xF0\x9F\x98\x80"},
        {le({0xD83D, 'x'}), Utf16Nul::keep, "\xEF\xBF\xBDx"},  // high surrogate alone
        {le({0xDE00, 'x'}), Utf16Nul::keep, "\xEF\xBF\xBDx"},  // low surrogate alone
        {le({'a', 0xD83D}), Utf16Nul::keep, "a\xEF\xBF\xBD"},  // pair cut off
        {{'a', 0, 'b'}, Utf16Nul::keep, "a"},                  // odd last byte ignored
        {le({'a', 0, 'b'}), Utf16Nul::keep, std::string("a\0b", 3)},
        {le({'a', 0, 'b'}), Utf16Nul::ends_text, "a"},
        {le({0xD83D, 0, 'b'}), Utf16Nul::ends_text, "\xEF\xBF\xBD"},
        {{}, Utf16Nul::ends_text, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf16le_lossy(c.bytes, c.nul), c.text);
}

}  // namespace
