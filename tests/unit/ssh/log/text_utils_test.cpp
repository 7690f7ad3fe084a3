#include "ssh/log/text_utils.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::log {
namespace {

std::deque<std::uint8_t> ring_of(std::string_view bytes) {
    return std::deque<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(TextUtilsTest, ReadTextLinesNormalisesKeyText) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF-----BEGIN KEY-----\r\nabc\r\n-----END KEY-----\r\n\r\n\r\n",
         "-----BEGIN KEY-----\nabc\n-----END KEY-----\n"},
        {"  indented\n\tline  \n", "indented\nline\n"},
        {"\n\n  \nfirst\n\n\nsecond\n \n", "first\n\n\nsecond\n"},
        {"", "\n"},
        {" \r\n\t\n", "\n"},
        {"no final line feed", "no final line feed\n"},
        {"nbsp\xC2\xA0\n", "nbsp\n"},          // Unicode white space
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF\n"},  // only a leading BOM is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(read_text_lines(c.in), c.out) << c.in;
}

TEST(TextUtilsTest, OutputTextAndTail) {
    EXPECT_EQ(output_tail(ring_of("first\nsecond\nok\n"), 2), "ok\n");
    EXPECT_EQ(output_tail(ring_of("first\nsecond\nok"), 2), "second\nok");
    EXPECT_EQ(output_tail(ring_of("a\nb"), 10), "a\nb");
    EXPECT_EQ(output_tail(ring_of(""), 3), "");
    EXPECT_EQ(output_tail(ring_of("a\nb"), 0), "b");
    // The oldest byte is the middle of a character; the newest end is cut too.
    EXPECT_EQ(output_text(ring_of("\x82\xAC rest \xE2\x82")), "\xEF\xBF\xBD\xEF\xBF\xBD rest \xEF\xBF\xBD");
    // A ring that wrapped around its storage still reads oldest first.
    std::deque<std::uint8_t> ring = ring_of("xxxxabc");
    for (int i = 0; i < 4; ++i) {
        ring.pop_front();
        ring.push_back('0' + i);
    }
    EXPECT_EQ(output_text(ring), "abc0123");
}

TEST(TextUtilsTest, NoPageantOnThisPlatform) {
    EXPECT_FALSE(pageant_running());
}

}  // namespace
}  // namespace quorv::ssh::log
