// Classifying one command by danger: the built-in destructive table first, then the programs the
// guard knows (`place_commands`: a known discard is destructive, what it cannot place is unknown,
// at every level), then (from the Sensitive level up) the sensitive table, and under Strict
// anything that is not a read-only command counts as mutating. The tables are compiled once, on first use,
// and shared by every thread; a match is an unanchored search, only whether it matches counts. Each table is
// tried on the text as written and on the shell's reading of it (`read_shell`: quotes and backslashes taken
// away, continued lines joined), and the command rules (`command_rules`) read the words one by one, so that
// no spelling of a destructive command passes for a benign one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "guard/danger.hpp"

namespace quorv::guard {

// How much of the guard applies: Baseline the destructive table only, Sensitive both tables,
// Strict both tables and the read-only prefixes.
enum class GuardLevel { baseline, sensitive, strict };

struct Classification {
    DangerLevel level = DangerLevel::benign;
    // The matched entry's reason ("has side effects" for Strict's mutating, "cannot tell what this
    // does: ..." for unknown); none when benign.
    std::optional<std::string> reason;

    bool operator==(const Classification&) const = default;
};

Classification classify_command(std::string_view command, GuardLevel level);

// Whether what the shell runs for `command` can be told from its text alone: no expansion,
// substitution, glob, brace, history reference or here-document (`read_shell`'s unresolved), and
// no eval, source, ".", alias, function definition or history re-run that changes or replays
// what runs.
bool read_without_running(std::string_view command);

// Whether `command`, once run, can change what a later command's name runs in that shell: it
// defines an alias, a function, an abbreviation or a key binding, sources or evaluates text, or
// sets PATH (or another variable that picks programs or runs code, such as ENV or LD_PRELOAD).
bool changes_what_names_run(std::string_view command);

// The read-only commands of Strict: a command (trimmed of Unicode white space) that starts with one
// of these is not mutating.
std::span<const std::string_view> read_only_prefixes();

}  // namespace quorv::guard
