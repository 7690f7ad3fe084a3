// When auto_safe may type unasked: a shell that marks its command line waits while the mark is
// on and a prompt ends the screen; one that sends no marks only once its last command's echo, the
// output and the same prompt line that stood before it came; a full-screen program never.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mcp/prompt_watch.hpp"

namespace quorv::mcp {
namespace {

constexpr std::string_view kOn = "\x1b[?2004h";
constexpr std::string_view kOff = "\x1b[?2004l";

struct PromptCase {
    const char* name;
    std::string before;  // the ring when the agent's command was typed (none: nothing typed yet)
    std::optional<std::string> command;
    std::string after;  // what came since
    bool waits;
};

TEST(PromptWatch, WhenTheShellWaitsForACommand) {
    const std::string bash = std::string(kOn) + "local$ ";
    const std::string ran = std::string("\r\n") + std::string(kOff) + "\r";
    const PromptCase cases[] = {
        {"bash's prompt, bracketed paste on", bash, std::nullopt, "", true},
        {"bash running a command", bash, std::nullopt, "ls" + ran + "out\r\n", false},
        {"bash back at its prompt", bash, "ls", "ls" + ran + "a b\r\n" + bash, true},
        {"bash: a pager whose last line ends in #", bash, "less /tmp/notes#",
         "less /tmp/notes#" + ran + "one\r\ntwo\r\n/tmp/notes#", false},
        {"an editor on the alternate screen under bash", bash, std::nullopt,
         "vim x" + ran + "\x1b[?1049h" + std::string(kOn) + "~\r\n1,1  Top 50%", false},
        {"bash after the editor left the alternate screen", bash, std::nullopt,
         "vim x" + ran + "\x1b[?1049h" + std::string(kOn) + "~\r\n50%" + std::string(kOff) + "\x1b[?1049l" +
             bash,
         true},
        {"no marks, nothing typed yet", "$ ", std::nullopt, "", false},
        {"bash after its marks were switched off", bash + "bind x" + ran + "b$ ", "pwd",
         "pwd\r\n/home\r\nb$ ", true},
        {"no marks, the same prompt after the echo and the output", "$ ", "pwd", "pwd\r\n/home/bob\r\n$ ",
         true},
        {"no marks, the prompt after a command that printed nothing", "$ ", "true", "true\r\n$ ", true},
        {"no marks, a pager whose last line ends in #", "$ ", "less /tmp/notes#",
         "less /tmp/notes#\r\none\r\ntwo\r\n/tmp/notes#", false},
        {"no marks, a pager drawn with cursor moves", "$ ", "more /tmp/notes",
         "more /tmp/notes\r\n\x1b[7m--More--(50%)", false},
        {"no marks, another prompt (the folder changed)", "~$ ", "cd /tmp", "cd /tmp\r\n/tmp$ ", false},
        {"no marks, keys read by a program without echo", "$ ", "ls -l", "\x1b[H\x1b[2Jscreen\r\n$ ", false},
        {"no marks, a program printing the prompt text with no line break", "$ ", "cat", "cat\r\n", false},
        {"no marks, the line before was no prompt", "(END)", "q", "q\r\n(END)", false},
        {"no marks, the same prompt with bash's colours", "\x1b[32m$\x1b[0m ", "id -u",
         "id -u\r\n0\r\n\x1b[32m$\x1b[0m ", true},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TypedCommand> typed;
        if (c.command) typed = TypedCommand{c.before.size(), *c.command, shown_last_line(c.before)};
        const std::string ring = c.before + c.after;
        EXPECT_EQ(waits_for_command(ring, ring.size(), typed), c.waits);
    }
}

TEST(PromptWatch, NothingCameSinceTheCommandOrItsEchoIsGone) {
    const TypedCommand typed{3, "pwd", "$ "};
    EXPECT_FALSE(waits_for_command("$ ", 3, typed));
    // The ring dropped the echo (it holds the last bytes only): what it shows cannot be checked.
    EXPECT_FALSE(waits_for_command("/home/bob\r\n$ ", 100000, TypedCommand{10, "pwd", "$ "}));
}

TEST(PromptWatch, TheLastLineAsItShows) {
    EXPECT_EQ(shown_last_line("a\r\n\x1b[1mb$ \x1b[0m"), "b$ ");
    EXPECT_EQ(shown_last_line("only"), "only");
    EXPECT_EQ(shown_last_line(std::string(5000, 'x') + "\n$ "), "$ ");
}

}  // namespace
}  // namespace quorv::mcp
