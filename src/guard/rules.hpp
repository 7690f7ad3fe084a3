// The destructive and sensitive commands read word by word, as the shell passes them on, whatever
// the spelling: options one by one, clustered, long or abbreviated, before or after the operands;
// the command behind a wrapper (sudo, command, xargs, env, find -exec, sh -c '...'); deletions of
// trees and files found, emptied files, formatted, discarded, zapped or overwritten devices, fork
// bombs under any name, recursive permission changes of the whole system, writes into /etc.
#pragma once

#include <string_view>

#include "guard/classify.hpp"
#include "guard/reading.hpp"

namespace quorv::guard {

// The highest level any rule gives `reading` (of the text `text`), sensitive rules only when
// `sensitive`; benign without a reason when none applies.
Classification command_rules(const ShellReading& reading, std::string_view text, bool sensitive);

// Whether `word`, a command word, changes how later text is read or runs text that is not in the
// line: eval, source, ".", alias, function definitions, history re-runs and their kin.
bool defines_or_replays(std::string_view word);

}  // namespace quorv::guard
