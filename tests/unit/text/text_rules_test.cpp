/*
 * Checks text rules by running tables of inputs and expected results through the rule functions:
 * file names, WSL distro lines, version sort keys, clipboard text and one-line messages. Loops
 * stream the input, or its shown form, into the failure message, so a failing row can be found.
 * The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "text/rules.hpp"

namespace quorv::text {
namespace {

// One input, two results: reserved characters become `_` in `safe` and `.` in `session_log`, so
// both columns change when the reserved set does.
struct NameCase {
    std::string input;
    std::string safe;
    std::string session_log;
};

TEST(FileNameRules, ReplaceTheReservedCharacters) {
    // Replacement goes by character, not byte: the two-byte controls C2 80 and C2 9F give one `_`
    // each, while C2 A0 stays. The NUL row passes its length because a plain literal would end at
    // the NUL.
    const NameCase cases[] = {
        {"a:b/c?.txt", "a_b_c_.txt", "a.b.c..txt"},
        {"tab\there", "tab_here", "tab.here"},
        {"<>|*\"\\", "______", "......"},
        {std::string("nul\0x", 5), "nul_x", "nul.x"},
        {"del\x7f"
         "c1\xC2\x80\xC2\x9f",
         "del_c1__", "del.c1.."},
        {"Grüße ĉ日本 \xC2\xA0nbsp", "Grüße ĉ日本 \xC2\xA0nbsp", "Grüße ĉ日本 \xC2\xA0nbsp"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_file_name(c.input), c.safe) << c.input;
        EXPECT_EQ(session_log_file_name(c.input), c.session_log) << c.input;
    }
}

TEST(WslDistroList, TrimsAndSkips) {
    // `nullopt` means the line is not listed. The two Docker names match whole and in any case, so
    // `docker-desktop-extra` stays.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  Ubuntu-22.04\r", "Ubuntu-22.04"},
        {"Docker-Desktop", std::nullopt},
        {"DOCKER-DESKTOP-DATA", std::nullopt},
        {"docker-desktop-extra", "docker-desktop-extra"},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {std::string("\0\0", 2), std::nullopt},
        // wsl.exe writes UTF-16; read as bytes its lines carry NULs inside the white space.
        {std::string("\0Debian\0", 8) + "\r", "Debian"},
        {"\xE3\x80\x80"
         "Alpine\xC2\xA0",
         "Alpine"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(is_listed_wsl_distro(line), expected) << line;
}

TEST(VersionSortKey, NumbersAndReleaseFlag) {
    // A part that is no number, or too big for 64 bits, counts as 0. A `-` ends the numbers and
    // clears the flag: `1.-2` leaves `1.`, hence {1, 0}.
    const std::tuple<std::string, std::vector<std::uint64_t>, bool> cases[] = {
        {"1.10.2", {1, 10, 2}, true},
        {"1.10.0-beta1", {1, 10, 0}, false},
        {"2.x.1", {2, 0, 1}, true},
        {"+3..4", {3, 0, 4}, true},
        {"", {0}, true},
        {"-rc", {0}, false},
        {"99999999999999999999.1", {0, 1}, true},
        {"1.-2", {1, 0}, false},
    };
    for (const auto& [text, numbers, release] : cases) {
        auto key = version_sort_key(text);
        EXPECT_EQ(key.numbers, numbers) << text;
        EXPECT_EQ(key.release, release) << text;
    }
}

TEST(VersionSortKey, OrdersByNumbersThenRelease) {
    // {1, 10} is a prefix of {1, 10, 0}, so `1.10` sorts even before `1.10.0-rc1`; the flag
    // decides only between equal numbers.
    std::vector<std::string> versions = {"1.10.0", "1.2.0", "1.10.0-rc1", "1.10", "0.9.9", "1.10.0.1"};
    std::sort(versions.begin(), versions.end(),
              [](const auto& a, const auto& b) { return version_sort_key(a) < version_sort_key(b); });
    EXPECT_EQ(versions,
              (std::vector<std::string>{"0.9.9", "1.2.0", "1.10", "1.10.0-rc1", "1.10.0", "1.10.0.1"}));
}

TEST(AsciiClipboardText, DropsCarriageReturnsAndMasksNonAscii) {
    EXPECT_EQ(ascii_clipboard_text("Grüße\r\n"), "Gr??e\n");
    EXPECT_EQ(ascii_clipboard_text("a\x7f"
                                   "b\tc"),
              "a\x7f"
              "b\tc");
    // Four bytes and three bytes still give one `?` each.
    EXPECT_EQ(ascii_clipboard_text("😀€\r\r"), "??");
    EXPECT_EQ(ascii_clipboard_text(""), "");
}

TEST(OneLineTexts, ControlsAndLineSeparatorsBreakALineAndAreShownInMessages) {
    const std::vector<std::pair<std::string, std::string>> breaking = {
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"a\tb", "a\\tb"},
        {std::string("a\0b", 3), "a\\u{0}b"},
        {"esc\x1b[31m", "esc\\u{1b}[31m"},
        {"del\x7f", "del\\u{7f}"},
        {"nel\xC2\x85", "nel\\u{85}"},
        {"ls\xE2\x80\xA8x", "ls\\u{2028}x"},
        {"ps\xE2\x80\xA9x", "ps\\u{2029}x"},
    };
    for (const auto& [text, shown] : breaking) {
        EXPECT_TRUE(breaks_one_line(text)) << shown;
        EXPECT_EQ(shown_in_message(text), shown);
    }
    for (const std::string text : {"plain", "Grüße", "a b", "", "quote\"s"}) {
        EXPECT_FALSE(breaks_one_line(text)) << text;
        EXPECT_EQ(shown_in_message(text), text);
    }
}

}  // namespace
}  // namespace quorv::text
