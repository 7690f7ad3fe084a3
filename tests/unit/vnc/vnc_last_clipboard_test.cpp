// The last clipboard text of a VNC session: what goes to the desktop clipboard, what goes to the
// server, and that a text never returns to where it came from.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vnc/last_clipboard.hpp"

namespace quorv::vnc {
namespace {

// One step: a text from the server (true) or from the panel (false), and what it must give: for a
// server text "write" or "skip"; for a panel text the bytes sent, or "skip".
struct Step {
    bool from_server;
    std::string text;
    std::optional<std::string> gives;
};

std::optional<std::string> run(LastClipboard& last, const Step& step) {
    if (step.from_server)
        return last.from_server(step.text) ? std::optional<std::string>("write") : std::nullopt;
    return last.from_panel(step.text);
}

TEST(VncLastClipboard, BothDirectionsShareTheLastText) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"an empty server text is new at first", {{true, "", "write"}, {true, "", std::nullopt}}},
        {"the server's same text is written once",
         {{true, "hello", "write"}, {true, "hello", std::nullopt}, {true, "bye", "write"}}},
        {"carriage returns are dropped, other characters from 128 up become ?",
         {{false, "a\r\nb", "a\nb"}, {false, "caf\xc3\xa9 \xe2\x82\xac", "caf? ?"}}},
        {"the panel's same text is sent once", {{false, "x", "x"}, {false, "x", std::nullopt}}},
        {"texts that convert to the same bytes are sent once",
         {{false, "\xc3\xa9", "?"}, {false, "\xc3\xa8", std::nullopt}}},
        {"nothing is sent for a text that converts to nothing",
         {{false, "", std::nullopt}, {false, "\r\r", std::nullopt}}},
        {"the server's text is not sent back", {{true, "hello", "write"}, {false, "hello", std::nullopt}}},
        {"the server's text with accents is not sent back spoiled",
         {{true, "caf\xc3\xa9", "write"}, {false, "caf\xc3\xa9", std::nullopt}}},
        {"the panel's text coming back from the server is not written",
         {{false, "caf\xc3\xa9", "caf?"}, {true, "caf?", std::nullopt}}},
        {"a text sent after the server's own goes out",
         {{true, "one", "write"}, {false, "two", "two"}, {true, "one", "write"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastClipboard last;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(run(last, c.steps[i]), c.steps[i].gives);
        }
    }
}

}  // namespace
}  // namespace quorv::vnc
