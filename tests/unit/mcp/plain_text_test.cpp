// The controls of terminal output, in their 7-bit and 8-bit (C1, as UTF-8) forms: the plain text
// drops each whole, and the line a terminal shows acts on the cursor moves and erases among them.
#include <gtest/gtest.h>

#include <string>

#include "mcp/plain_text.hpp"
#include "mcp/prompt_watch.hpp"

namespace quorv::mcp {
namespace {

struct Case {
    const char* name;
    std::string output;
    std::string plain;
};

TEST(PlainText, EachControlIsDroppedWhole) {
    const Case cases[] = {
        {"CSI", "a\x1b[1;31mb\x1b[0mc", "abc"},
        {"8-bit CSI",
         "a\xc2\x9b"
         "1;31mb",
         "ab"},
        {"CSI cut by a byte it cannot hold: the byte stays", "a\x1b[12\nb", "a\nb"},
        {"OSC ended by BEL",
         "a\x1b]0;title\x07"
         "b",
         "ab"},
        {"OSC ended by ESC \\", "a\x1b]8;;http://x\x1b\\b", "ab"},
        {"OSC ended by the 8-bit ST",
         "a\x1b]0;t\xc2\x9c"
         "b",
         "ab"},
        {"8-bit OSC",
         "a\xc2\x9d"
         "0;title\x07"
         "b",
         "ab"},
        {"8-bit DCS, SOS, PM and APC",
         "a\xc2\x90q\x07\xc2\x98s\x07\xc2\x9ep\x07\xc2\x9f"
         "a\x07"
         "b",
         "ab"},
        {"CAN and SUB abort a string control",
         "a\x1bPdcs\x18"
         "b\x1b_apc\x1a"
         "c",
         "abc"},
        {"an escape with intermediates", "a\x1b(Bb\x1b#8c", "abc"},
        {"another C1 control stands alone",
         "a\xc2\x85"
         "b",
         "ab"},
        {"a character that is not a control stays", "caf\xc3\xa9 \xc2\xa0!", "caf\xc3\xa9 \xc2\xa0!"},
        {"ESC at the end", "ab\x1b", "ab"},
        {"an unended OSC runs to the end", "ab\x1b]0;never ended", "ab"},
        {"C0 controls but tab and line feed", "a\rb\tc\x07\nd\x7f", "ab\tc\nd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(without_terminal_controls(c.output), c.plain);
    }
}

TEST(PlainText, TheShownLineActsOnBothFormsOfCsi) {
    EXPECT_EQ(shown_last_line("abcdef\r\xc2\x9b"
                              "3C\xc2\x9bK"),
              "abc");
    EXPECT_EQ(shown_last_line("abc\x1b]0;x\x18"
                              "d"),
              "abcd");
    EXPECT_EQ(shown_last_line("abcdef\r\x1b[3C\x1b[?25h\x1b[K"), "abc");
}

}  // namespace
}  // namespace quorv::mcp
