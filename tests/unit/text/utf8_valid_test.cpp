// Well-formed UTF-8 as the validators of outside text (records, configuration, keys, DER) see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

namespace quorv::text {
namespace {

struct Expected {
    bool invalid = false;
    std::size_t tail = 0;  // where a character cut off at the end starts; the size when none is
};

// True when `rest` (one to three bytes) is the start of a well-formed character.
bool starts_a_character(std::string_view rest) {
    const char fill[] = {'\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF'};
    for (std::size_t more = 1; rest.size() + more <= 4; ++more) {
        for (char a : fill) {
            for (char b : fill) {
                for (char c : fill) {
                    const char extra[] = {a, b, c};
                    const std::string whole = std::string(rest) + std::string(extra, more);
                    const auto cp = well_formed_code_point_at(whole, 0);
                    if (cp && cp->length == whole.size()) return true;
                }
            }
        }
    }
    return false;
}

// The well-formed table read one character at a time.
Expected expected_of(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (const auto cp = well_formed_code_point_at(s, i)) {
            i += cp->length;
            continue;
        }
        if (s.size() - i < 4 && starts_a_character(s.substr(i))) return {false, i};
        return {true, s.size()};
    }
    return {false, s.size()};
}

void expect_checked_as_the_table_says(const std::string& text) {
    const Expected expected = expected_of(text);
    EXPECT_EQ(is_valid_utf8(text), !expected.invalid && expected.tail == text.size())
        << testing::PrintToString(text);
    std::vector<std::uint8_t> pending;
    const std::string decoded = decode_utf8_chunk(
        pending, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (expected.invalid) {
        EXPECT_TRUE(pending.empty()) << testing::PrintToString(text);
        EXPECT_NE(decoded, text) << testing::PrintToString(text);
        EXPECT_TRUE(is_valid_utf8(decoded));
    } else {
        EXPECT_EQ(decoded, text.substr(0, expected.tail)) << testing::PrintToString(text);
        EXPECT_EQ(std::string(pending.begin(), pending.end()), text.substr(expected.tail))
            << testing::PrintToString(text);
    }
}

// Longer texts are checked many bytes at a time: every case holds at every offset of text with
// characters of every length around it, across those steps, and cut off at every place near the end.
TEST(Utf8Valid, LongMixedTextHoldsEveryCaseAtEveryOffset) {
    const std::string_view cases[] = {
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xED\x9F\xBF",
        "\xE0\xA0\x80",
        "\xEE\x80\x80",
        "\xC0\xAF",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80",
        "\x80",
        "\xBF\xBF",
        "\xC3",
        "\xE2\x82",
        "\xF1\x80\x80",
        "\xFF",
        "\xFE",
        "\xC3\xA9\xA9",
        "\xE2\x82\xAC\x80",
        "\xF0\x9F\x98\x80\x80",
        "\xE2\x28\xA1",
        "\xF0\x9F\x28\x80",
        "\xC2\x7F",
    };
    const std::string fillers[] = {
        std::string(100, 'a'),
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x82\xAC"
        "42 \xF0\x9F\x99\x82 "
        "na\xC3\xAFve \xE2\x86\x92 \xCE\xBBx.x terminal 0123456789 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x99\x82",
    };
    for (const auto& filler : fillers) {
        for (const auto& c : cases) {
            for (std::size_t before = 0; before <= 70; ++before) {
                for (std::size_t after : {0, 1, 2, 3, 31, 32, 33, 64}) {
                    std::string text = filler.substr(0, before);
                    // Never cut a character of the filler: the case alone decides.
                    while (!text.empty() && expected_of(text).tail != text.size()) text.pop_back();
                    text += c;
                    text += std::string(after, 'z');
                    std::string head = filler;
                    while (text.size() < 64) text.insert(0, head);
                    expect_checked_as_the_table_says(text);
                }
            }
        }
        // Cut off anywhere: the last character is held back whole, or is an error where it cannot start one.
        for (std::size_t size = 60; size <= filler.size() + 70; ++size) {
            const std::string text = (filler + filler).substr(0, size);
            expect_checked_as_the_table_says(text);
        }
    }
}

// Random texts of characters of every length, with bytes that break them, against the table.
TEST(Utf8Valid, RandomTextsAreCheckedAsTheTableSays) {
    const std::string_view pieces[] = {"a",
                                       "z",
                                       "\n",
                                       "\xC3\xA9",
                                       "\xDF\xBF",
                                       "\xE0\xA0\x80",
                                       "\xED\x9F\xBF",
                                       "\xEF\xBF\xBD",
                                       "\xF0\x90\x80\x80",
                                       "\xF4\x8F\xBF\xBF",
                                       "\x80",
                                       "\xBF",
                                       "\xC0",
                                       "\xC2",
                                       "\xE0",
                                       "\xED",
                                       "\xF0",
                                       "\xF4",
                                       "\xF5",
                                       "\xFF",
                                       "\x9F",
                                       "\xA0"};
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::size_t count = 16 + next() % 120;
        // Every other text well-formed but perhaps cut off at the end; the others with a few bytes
        // that break them anywhere.
        const bool breaks = round % 2 == 1;
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            const bool odd = breaks && next() % 32 == 0;
            text += pieces[next() % (odd ? std::size(pieces) : 10)];
        }
        if (!breaks) text.resize(text.size() - next() % 4);
        expect_checked_as_the_table_says(text);
    }
}

}  // namespace
}  // namespace quorv::text
