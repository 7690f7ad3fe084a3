// A word for a remote POSIX shell: every file name or other user-supplied word placed in a
// command line that runs on a remote host goes through here, so that the shell sees exactly one
// word and expands nothing in it.
#pragma once

#include <string>
#include <string_view>

namespace quorv::ssh {

// The text between apostrophes, each apostrophe of it written as '\'' (close, escaped
// apostrophe, reopen). Nothing else changes: blanks, "$", "`", "*", line feeds and non-ASCII
// characters stay as they are.
std::string shell_single_quote(std::string_view text);

// `word` as one argument of a POSIX shell command line, kept readable where it can be: unchanged
// when it is not empty and holds only ASCII letters, digits and the ten characters % + , - . / : = @
// _ (none of which a shell treats specially), and as `shell_single_quote` writes it otherwise (the
// empty word becomes '').
std::string shell_quote(std::string_view word);

// One word for bash, zsh and fish alike, for a command line that the remote login shell reads
// (whichever it is): text between apostrophes, each apostrophe and each backslash written outside
// them, escaped ("\'" and "\\"), since fish reads those two escapes even inside apostrophes.
std::string login_shell_word(std::string_view text);

// The command line that runs the POSIX `script` with /bin/sh whatever the login shell is:
// "exec /bin/sh -c " and the script as `login_shell_word` writes it.
std::string posix_sh_command(std::string_view script);

}  // namespace quorv::ssh
