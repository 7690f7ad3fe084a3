// How a shell reads one command text, without running anything: the simple commands it holds,
// each a list of words as the program would receive them (quotes joined and removed, backslashes
// and backslash-line breaks taken away), and whether the reading depends on something only running
// can tell (an expansion, a substitution, a glob, a brace, history, a quote the shells read apart).
//
// Commands are split at ; & | ( ) backquotes, "$(" and line breaks, so that what runs inside a
// substitution or a subshell is read as a command of its own. Redirections are words of their own
// (">", ">>", "<", ...) marked as operators. A "#" is not taken as a comment (zsh reads it as a
// plain character at its prompt): everything after it is read too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorv::guard {

struct ShellWord {
    std::string text;
    bool redirection = false;  // ">", ">>", "<", "<>", ">|", ">&", "<&"
    // The shell expands the word (an unquoted "$", glob or brace, a "$" in double quotes): its text
    // here is not what the program receives. A lone "{}" is not expanded by any of the shells.
    bool expands = false;
};

struct ShellReading {
    std::vector<std::vector<ShellWord>> commands;  // the non-empty simple commands, in order
    bool unresolved = false;
};

ShellReading read_shell(std::string_view text);

}  // namespace quorv::guard
