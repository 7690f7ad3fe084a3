// Whether a shared session's shell waits for a command, read from its recorded output, so that
// auto_safe never types into a pager, an editor or another program that holds the terminal.
//
// A full-screen program (the alternate screen switched on and not off since) always holds it.
// A shell that marks its command line (bash 5.1 and later, zsh and fish switch bracketed paste on
// while reading a command and off before running it) waits while the last mark is "on" and the
// last line ends in $, #, % or >. Otherwise (a shell that sends no marks, such as dash or bash with
// them off, or a command running) it waits only when the output since the agent's last command is
// that command's echo, then whatever it printed, and ends with the very prompt line that stood
// before it; before any command was typed nothing tells such a prompt from a program's last line,
// so the first command asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::mcp {

// What stood on the screen when an agent's command was typed.
struct TypedCommand {
    std::uint64_t at = 0;  // the ring's byte count then (`OutputRing::appended`)
    std::string command;   // the text typed, without the line feed Quorv adds
    std::string prompt;    // the screen's last line then, terminal controls removed
};

// The last line of `ring_text` as it shows (terminal controls removed), at most its last kilobyte.
std::string shown_last_line(std::string_view ring_text);

bool waits_for_command(std::string_view ring_text, std::uint64_t appended,
                       const std::optional<TypedCommand>& typed);

}  // namespace quorv::mcp
