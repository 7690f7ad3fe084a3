// Whether a shared session's shell waits for a command, read from its recorded output, so that
// nothing is typed unasked into a continuation line, an open quote, a here-document, a pager, an
// editor or another program that holds the terminal.
//
// The screen's lines are read as a terminal shows them: carriage returns, backspaces and the
// cursor and erase sequences with which bash, zsh and fish redraw their command line act on the
// line, other controls are skipped.
//
// The shell's primary prompt is learnt from a command the agent ran (asked until then): the
// command's echo on the line that stood before it, at least one line of output, then the very
// same line again; in a shell that marks its command line with bracketed paste (bash 5.1 and
// later, zsh and fish) also the mark switched off after the echo and on again at the end. A
// continuation, an open quote, a here-document or a loop prints no output before its next line,
// so its prompt is never learnt. A command goes unasked only while the screen's last line equals
// the learnt prompt (and, where marks were seen, the last mark is "on"), no full-screen program
// has the alternate screen, and, once an agent's command was typed, a line break came since.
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
    std::string prompt;    // the screen's last line then, as shown
};

// The shell's primary prompt as learnt, and whether the shell marked its command line then.
struct LearnedPrompt {
    std::string line;
    bool marked = false;

    bool operator==(const LearnedPrompt&) const = default;
};

// The last line of `ring_text` as it shows (trailing blanks removed), from at most its last
// kilobytes.
std::string shown_last_line(std::string_view ring_text);

// The prompt that the agent's command `typed` teaches, once it has finished as described above;
// none while it has not, or when what came since shows no finished command at the same prompt.
std::optional<LearnedPrompt> prompt_after(std::string_view ring_text, std::uint64_t appended,
                                          const TypedCommand& typed);

bool waits_for_command(std::string_view ring_text, std::uint64_t appended,
                       const std::optional<TypedCommand>& typed, const std::optional<LearnedPrompt>& learned);

}  // namespace quorv::mcp
