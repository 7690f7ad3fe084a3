// What auto_safe types without asking: a command whose every word is known to be read-only, and
// only while the session's screen shows a fresh shell prompt.
//
// The command is split into words as the shell would (quotes, backslashes); anything the shell
// would expand or act on first asks: ; & | < > ( ) a backquote, $ and ! (history expansion), a
// line feed. Then its first word (two for "systemctl status", "ip a", "ip r") picks the rule:
// listing commands take any words; file readers (cat, head, tail, grep) take no glob, no
// recursive grep; pagers (less, more) take no option at all; find takes none of -exec, -execdir,
// -ok, -okdir, -delete, -fprint*, -fls and no unquoted glob; journalctl none of the options that
// delete, rotate, flush or write (also abbreviated); ss neither -K nor -D; date, hostname, ip a and
// ip r only alone. A word naming a file only root may read (shadow files, sudoers, host and private
// keys, /root, a process's environ) asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorv::mcp {

bool known_read_only(std::string_view command);

// Whether the session's recorded output shows a shell waiting for a command: the last line (with
// terminal controls removed) ends in $, #, % or >, bash has not since marked a command as running
// (bracketed paste switched off), and, once an agent's command was typed (`typed_at`, the ring's
// byte count then), a line break has come since, so that the prompt is a fresh one.
bool at_fresh_prompt(std::string_view ring_text, std::uint64_t appended,
                     std::optional<std::uint64_t> typed_at);

}  // namespace quorv::mcp
