// What auto_safe types without asking: one simple command written in plain words, whose every word
// is known to be read-only, and only while the session's screen shows a fresh shell prompt.
//
// Plain words: every character is a letter, a digit, a space or one of ._/=:,@%+- ("~" only at a
// word's start, "=" never there). A backslash, any quote, $, a backquote, { } * ? [ ], ; & | < >
// ( ) # !, a tab or a line break asks, whatever the shell would make of it: bash, dash, zsh and
// fish each read such forms their own way, and a plain word reads the same in all four. Then the
// first word (two for "ip a", "ip r") picks the rule: listing commands (ls, stat, df, find, du)
// take any path, since names and sizes are not contents; du no --files0-from; who no file operand;
// file readers (cat, head, tail, grep) no recursion and no pattern file, pagers (less, more) no
// option at all, and every file they open lies in the allowlist of system locations
// (`readable_unasked`: not a home folder, not a process's folder in /proc, not a relative path);
// ps only with its columns given and every column one that shows no process's arguments
// (`ps -eo pid,user,comm,%cpu`); journalctl and ss only options written out in full from their
// read-only lists, journalctl no output form that shows command lines (verbose, json, export);
// find only its tests and printing actions; date, hostname, ip a and ip r only alone. top and
// systemctl status always ask: both show other processes' command lines.
#pragma once

#include <string_view>
#include <vector>

#include "mcp/read_paths.hpp"

namespace quorv::mcp {

// `local` looks at the files of a tab that runs on this machine; none for a remote tab.
bool known_read_only(std::string_view command, const PathLookup* local = nullptr);

// The first words `known_read_only` knows: "ls", "cat", ..., "ip a", "ip r".
std::vector<std::string_view> read_only_command_names();

}  // namespace quorv::mcp
