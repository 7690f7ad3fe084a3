// What Windows console programs print, turned into text.
#include <gtest/gtest.h>

#include <string>

#include "wsl/console_output.hpp"
#include "wsl/run_wsl.hpp"

namespace quorv::wsl {
namespace {

std::string utf16le(std::u16string_view text, bool bom) {
    std::string out;
    if (bom) out += "\xFF\xFE";
    for (char16_t u : text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

TEST(ConsoleOutput, Table) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"A", "A"},
        {utf16le(u"Ubuntu\r\nDebian\r\n", true), "Ubuntu\nDebian\n"},
        {utf16le(u"Ubuntu\r\n", false), "Ubuntu\n"},
        // A BOM as a character at the start, twice, goes; one inside stays.
        {utf16le(u"\uFEFF\uFEFFa\uFEFFb", false), "a\uFEFFb"},
        {"\xEF\xBB\xBFplain\r\nutf-8\r\r\n", "plain\nutf-8\r\n"},
        {"caf\xC3\xA9 \xFF", "caf\u00E9 \uFFFD"},
        // A lone surrogate and an odd last byte.
        {utf16le(u"x", false) + std::string("\x00\xD8", 2) + "y", "x\uFFFD"},
        {utf16le(u"\U0001F600", true), "\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_console_output(c.bytes), c.text) << c.text;
}

TEST(ConsoleOutput, ExitStatusTexts) {
    EXPECT_EQ(exit_status_text(1), "exit code: 1");
    EXPECT_EQ(exit_status_text(4294967295u), "exit code: 0xffffffff");
    EXPECT_EQ(exit_status_text(0x80070005u), "exit code: 0x80070005");
}

}  // namespace
}  // namespace quorv::wsl
