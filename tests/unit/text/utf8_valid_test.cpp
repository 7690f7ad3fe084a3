// Well-formed UTF-8 as the validators of outside text (records, configuration, keys, DER) see it.
#include <gtest/gtest.h>

#include <string_view>

#include "text/utf8.hpp"

namespace {

using quorv::text::is_valid_utf8;
using quorv::text::well_formed_code_point_at;

TEST(Utf8Valid, WellFormedSequencesOnly) {
    struct Case {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii\n", true},
        {std::string_view("nul\0inside", 10), true},
        {"\xC3\xA9t\xC3\xA9", true},  // é
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\xAF", false},          // overlong '/'
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},  // lone continuation
        {"\xC3", false},  // cut off at the end
        {"ok\xE2\x82", false},
        {"\xE2\x28\xA1", false},  // continuation missing
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(is_valid_utf8(bytes), c.valid);
    }
}

// The check reads sixteen bytes at a time: every case holds wherever it falls in ASCII text, across
// those steps and at the very end.
TEST(Utf8Valid, EachCaseHoldsAtEveryOffsetInText) {
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xED\x9F\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xC0\xAF", false},
        {"\xE0\x9F\xBF", false},
        {"\xED\xA0\x80", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},
        {"\x80", false},
        {"\xC3", false},
        {"\xF1\x80\x80", false},
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        for (std::size_t before = 0; before <= 40; ++before) {
            for (std::size_t after : {0, 1, 15, 16, 17}) {
                const std::string text =
                    std::string(before, 'a') + std::string(c.bytes) + std::string(after, 'z');
                EXPECT_EQ(is_valid_utf8(text), c.valid) << testing::PrintToString(std::string(c.bytes))
                                                        << " after " << before << ", before " << after;
            }
        }
    }
}

TEST(Utf8Valid, CodePointOnlyAtAWellFormedSequence) {
    const std::string_view s = "a\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80\xC3\xE2\x82";
    const struct {
        std::size_t pos;
        char32_t value;  // 0: none
        std::size_t length;
    } cases[] = {
        {0, U'a', 1},      {1, U'\u00E9', 2},     {2, 0, 0},   // a continuation byte starts nothing
        {3, U'\uFFFD', 3}, {6, U'\U0001F600', 4}, {10, 0, 0},  // a lead without its continuation
        {11, 0, 0},                                            // cut off at the end
    };
    for (const auto& c : cases) {
        const auto cp = well_formed_code_point_at(s, c.pos);
        if (c.value == 0) {
            EXPECT_FALSE(cp.has_value()) << c.pos;
            EXPECT_EQ(quorv::text::code_point_at(s, c.pos).value, U'\uFFFD') << c.pos;
        } else {
            ASSERT_TRUE(cp.has_value()) << c.pos;
            EXPECT_EQ(cp->value, c.value) << c.pos;
            EXPECT_EQ(cp->length, c.length) << c.pos;
        }
    }
}

}  // namespace
