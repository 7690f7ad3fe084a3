// What auto_safe types without asking: one simple command written in plain words, whose every word
// is known to be read-only, and only while the session's screen shows a fresh shell prompt.
//
// Plain words: every character is a letter, a digit, a space or one of ._/=:,@%+- ("~" only at a
// word's start, "=" never there). A backslash, any quote, $, a backquote, { } * ? [ ], ; & | < >
// ( ) # !, a tab or a line break asks, whatever the shell would make of it: bash, dash, zsh and
// fish each read such forms their own way, and a plain word reads the same in all four. Then the
// first word (two for "systemctl status", "ip a", "ip r") picks the rule: listing commands take
// any words; ps no BSD "e" (the environment of every process); du no --files0-from; who no
// file operand; file readers (cat, head, tail,
// grep) no recursion and no pattern file, and every file by an absolute or home path (the working
// folder is not known); pagers (less, more) no option at all; find only its tests and printing
// actions; journalctl and ss only options written out in full from their read-only lists;
// systemctl status nothing that reaches another host; date, hostname, ip a and ip r only alone.
// A word naming a file only root may read or one holding the user's credentials asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorv::mcp {

bool known_read_only(std::string_view command);

// The first words `known_read_only` knows: "ls", "cat", ..., "systemctl status", "ip a", "ip r".
std::vector<std::string_view> read_only_command_names();

}  // namespace quorv::mcp
