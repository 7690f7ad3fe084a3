// When a command may go to a shared shell without asking: only at the shell's primary prompt,
// learnt from a command the agent ran (its echo, output, the same line again, and in a shell that
// marks its command line the mark off and on again), never at a continuation line, an open quote,
// a here-document, a program's own prompt or a pager. The screens are what bash 5.2, zsh 5.9,
// fish 3.6 and dash wrote into a pseudo terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mcp/prompt_watch.hpp"
#include "mcp/unasked_form.hpp"

namespace quorv::mcp {
namespace {

constexpr std::string_view kOn = "\x1b[?2004h";
constexpr std::string_view kOff = "\x1b[?2004l";

std::string on() {
    return std::string(kOn);
}
std::string off() {
    return std::string(kOff);
}

// Bash's prompt and a command's run, as bash writes them.
std::string bash_prompt() {
    return on() + "local$ ";
}
std::string bash_ran(std::string_view command) {
    return std::string(command) + "\r\n" + off() + "\r";
}
// Zsh writes the mark after its prompt, and wipes the line first (PROMPT_SP).
std::string zsh_prompt() {
    return "\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m" + std::string(79, ' ') +
           "\r \r\r\x1b[0m\x1b[27m\x1b[24m\x1b[Jlocal$ \x1b[K\x1b[?1h\x1b=" + on();
}
std::string zsh_ran(std::string_view command) {
    return std::string(command.substr(0, 1)) + "\b" + std::string(command) + "\x1b[?1l\x1b>" + off() +
           "\r\r\n";
}
// Fish redraws its command line with cursor moves, and ends a command's output with its mark.
std::string fish_prompt() {
    return "\x1b[2m\xe2\x8f\x8e\x1b(B\x1b[m" + std::string(79, ' ') + "\r\xe2\x8f\x8e \r\x1b[K" + on() +
           "\x1b]0;/tmp\x07\x1b[30m\x1b(B\x1b[mlocal$ \x1b[K\r\x1b[7C";
}
std::string fish_ran(std::string_view command) {
    return std::string(command) + "\r\x1b[" + std::to_string(7 + command.size()) + "C\x1b[" +
           std::to_string(command.size()) + "D\x1b[34m" + std::string(command) + "\x1b[30m\x1b(B\x1b[m\r\n" +
           off() + "\x1b]0;x\x07\r";
}

struct Screen {
    const char* name;
    std::string before;                 // the ring when the agent's command was typed
    std::string command;                // what was typed
    std::string after;                  // what came since
    std::optional<std::string> learnt;  // the prompt it teaches
};

TEST(PromptWatch, APromptIsLearntOnlyAfterAFinishedCommandAtTheSameLine) {
    const Screen screens[] = {
        {"bash: output, then the prompt again", bash_prompt(), "command uptime",
         bash_ran("command uptime") + " 04:25:22 up 13 min\r\n" + bash_prompt(), "local$"},
        {"zsh: output, then the prompt again", zsh_prompt(), "command uptime",
         zsh_ran("command uptime") + " 04:25:22 up 13 min\r\n" + zsh_prompt(), "local$"},
        {"fish: output, then the prompt again", fish_prompt(), "command uptime",
         fish_ran("command uptime") + " 04:25:22 up 13 min\r\n" + fish_prompt(), "local$"},
        {"dash: echo, output, the prompt again", "local$ ", "command uptime",
         "command uptime\r\n 04:25:22 up 13 min\r\nlocal$ ", "local$"},
        {"bash: a command that printed nothing teaches nothing", bash_prompt(), "command true",
         bash_ran("command true") + bash_prompt(), std::nullopt},
        {"bash: a here-document line", on() + "> ", "command ls", bash_ran("command ls") + on() + "> ",
         std::nullopt},
        {"bash: typed at the user's continuation line, the joined command ran", on() + "> ",
         "command ls /srv/keep",
         bash_ran("command ls /srv/keep") + "rm: cannot remove 'command'\r\n" + bash_prompt(), std::nullopt},
        {"zsh: an open quote", zsh_prompt(), "echo 'open",
         zsh_ran("echo 'open") + "\r\x1b[0m\x1b[J" + "quote> \x1b[K" + on(), std::nullopt},
        {"bash: a program read it and printed the prompt's look-alike without the shell's marks",
         bash_ran("./fake") + "s6d$ ", "command ls", "command ls\r\nran\r\ns6d$ ", std::nullopt},
        {"bash: still running, the mark is off", bash_prompt(), "command ps",
         bash_ran("command ps") + "PID\r\n1\r\n", std::nullopt},
        {"bash: the prompt changed (another folder)", on() + "~$ ", "cd /tmp",
         bash_ran("cd /tmp") + "x\r\n" + on() + "/tmp$ ", std::nullopt},
        {"dash: the echo is not the command", "local$ ", "command ls", "\x1b[H\x1b[2Jscreen\r\nlocal$ ",
         std::nullopt},
        {"an editor on the alternate screen", bash_prompt(), "vim x",
         bash_ran("vim x") + "\x1b[?1049h" + on() + "~\r\nlocal$ ", std::nullopt},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        const TypedCommand typed{s.before.size(), s.command, shown_last_line(s.before)};
        const std::string ring = s.before + s.after;
        const std::optional<LearnedPrompt> learnt = prompt_after(ring, ring.size(), typed);
        EXPECT_EQ(learnt.has_value(), s.learnt.has_value());
        if (learnt && s.learnt) {
            EXPECT_EQ(learnt->line, *s.learnt);
        }
    }
}

TEST(PromptWatch, UnaskedOnlyWhileTheLastLineIsTheLearntPrompt) {
    const LearnedPrompt marked{"local$", true};
    const LearnedPrompt plain{"local$", false};
    const std::string history = bash_prompt() + bash_ran("command uptime") + "up\r\n";
    struct Case {
        const char* name;
        std::string ring;
        std::optional<LearnedPrompt> learnt;
        bool waits;
    };
    const Case cases[] = {
        {"bash at its prompt", history + bash_prompt(), marked, true},
        {"nothing learnt yet", history + bash_prompt(), std::nullopt, false},
        {"bash at its continuation line",
         history + bash_prompt() + bash_ran("rm -r /srv/scratch \\") + on() + "> ", marked, false},
        {"bash with a line the user has not sent", history + bash_prompt() + "rm -rf /srv", marked, false},
        {"a program printing the paste mark and its own prompt",
         history + bash_prompt() + bash_ran("./fake") + "ran\r\n" + on() + "s6d$ ", marked, false},
        {"a program printing the prompt without the mark",
         history + bash_prompt() + bash_ran("./fake") + "local$ ", marked, false},
        {"zsh at its prompt", zsh_prompt() + zsh_ran("command id") + "uid=0\r\n" + zsh_prompt(), marked,
         true},
        {"zsh in a here-document", zsh_prompt() + zsh_ran("cat <<E") + "\r\x1b[Jheredoc> \x1b[K" + on(),
         marked, false},
        {"fish at its prompt", fish_prompt() + fish_ran("command id") + "uid=0\r\n" + fish_prompt(), marked,
         true},
        {"dash at its prompt", "local$ command id\r\nuid=0\r\nlocal$ ", plain, true},
        {"dash at its continuation line", "local$ rm -r /srv/scratch \\\r\n> ", plain, false},
        {"a Python prompt", "local$ python3\r\n>>> ", plain, false},
        {"a pager whose last line ends like a prompt", history + bash_prompt() + bash_ran("less n#") + "n#",
         marked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waits_for_command(c.ring, c.ring.size(), std::nullopt, c.learnt), c.waits);
    }
    // Right after the agent's command was typed, before its line ended, the old prompt still shows.
    const std::string ring = history + bash_prompt();
    EXPECT_FALSE(
        waits_for_command(ring, ring.size(), TypedCommand{ring.size(), "command ls", "local$"}, marked));
    const std::string echoed = ring + "command ls\r\n" + off() + "\ra\r\n" + bash_prompt();
    EXPECT_TRUE(
        waits_for_command(echoed, echoed.size(), TypedCommand{ring.size(), "command ls", "local$"}, marked));
}

TEST(PromptWatch, TheLastLineAsItShows) {
    EXPECT_EQ(shown_last_line("a\r\n\x1b[1mb$ \x1b[0m"), "b$");
    EXPECT_EQ(shown_last_line("only"), "only");
    EXPECT_EQ(shown_last_line(std::string(5000, 'x') + "\n$ "), "$");
    // Overwritten, erased and redrawn as zsh and fish do.
    EXPECT_EQ(shown_last_line(zsh_prompt()), "local$");
    EXPECT_EQ(shown_last_line(fish_prompt()), "local$");
    EXPECT_EQ(shown_last_line("ab\bX"), "aX");
    EXPECT_EQ(shown_last_line("abcdef\r\x1b[3C\x1b[K"), "abc");
}

TEST(UnaskedForm, EveryCommandNameGoesBehindCommand) {
    struct Case {
        const char* command;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {"ls -la /etc", "command ls -la /etc"},
        {"uptime", "command uptime"},
        {"mkdir -p /srv/a && touch /srv/a/b", "command mkdir -p /srv/a && command touch /srv/a/b"},
        {"df -h | grep sda ; id", "command df -h | command grep sda ; command id"},
        {"command ls", "command ls"},
        {"sudo systemctl restart x", "command sudo systemctl restart x"},
        {"FOO=1 ls", std::nullopt},
        {"ls 'a b'", "command ls 'a b'"},
        {"echo \"done\" > /tmp/x", "command echo \"done\" > /tmp/x"},
        {"ls 'a\\b'", std::nullopt},
        {"ls \"$HOME\"", std::nullopt},
        {"ls a'b'", std::nullopt},
        {"ls 'open", std::nullopt},
        {"ls >", std::nullopt},
        {"ls > ;", std::nullopt},
        {"ls;id", std::nullopt},
        {"if true", std::nullopt},
        {"ls &&", std::nullopt},
        {"&& ls", std::nullopt},
        {"-x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(unasked_form(c.command), c.typed);
    }
}

}  // namespace
}  // namespace quorv::mcp
