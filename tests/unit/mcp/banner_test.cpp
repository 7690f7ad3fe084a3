// The banner above an agent's input: the typed text as it is, except a line break, a control, a
// bidirectional or a zero-width character, each shown as the approval prompt's escape.
#include <gtest/gtest.h>

#include <string>

#include "mcp/banner.hpp"

namespace quorv::mcp {
namespace {

std::string shown_line(const std::string& banner) {
    const auto start = banner.find("\u2502\x1b[0m \x1b[38;5;180m");
    const auto begin = start + std::string("\u2502\x1b[0m \x1b[38;5;180m").size();
    return banner.substr(begin, banner.find("\x1b[0m\r\n", begin) - begin);
}

TEST(InputBanner, HiddenCharactersShowAsEscapes) {
    const std::string on = "\x1b[7m";
    const std::string off = "\x1b[27m";
    struct Case {
        std::string typed;
        std::string shown;
    };
    const Case cases[] = {
        {"ls -la", "ls -la"},
        {"echo a\\nb", "echo a\\nb"},  // a backslash the agent typed stays itself
        {"echo one\necho two", "echo one" + on + "\\n" + off + "echo two"},
        {"echo abc\u202Efed", "echo abc" + on + "\\u{202E}" + off + "fed"},
        {"echo a\u200Bb\u2066c", "echo a" + on + "\\u{200B}" + off + "b" + on + "\\u{2066}" + off + "c"},
        {"x\u2028y\uFEFF", "x" + on + "\\u{2028}" + off + "y" + on + "\\u{FEFF}" + off},
        {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string banner = input_banner("Linux Administrator", c.typed);
        EXPECT_EQ(shown_line(banner), c.shown);
        // One line of text between the frame lines: no raw line break of the typed text.
        EXPECT_EQ(banner.find(c.typed.find('\n') != std::string::npos ? c.typed : std::string("\x01")),
                  std::string::npos);
    }
    EXPECT_NE(input_banner("Agent\u202E", "ls").find("Agent" + on + "\\u{202E}" + off), std::string::npos);
}

}  // namespace
}  // namespace quorv::mcp
