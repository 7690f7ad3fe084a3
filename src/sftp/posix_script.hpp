// The remote commands of the file browser and the transfers are POSIX shell scripts, but the SSH
// server hands a command line to the user's login shell, which may be zsh (where "0022" in
// arithmetic is decimal) or fish (which does not take `if ...; then` at all). So every script is
// passed as one word to `/bin/sh -c` (a path every host has, whatever PATH holds), quoted so that bash, zsh
// and fish all read that word alike, and it ends with a mark on standard error that only a script which ran
// to a successful end prints: a run without the mark has not done its work, whatever its exit status says.
#pragma once

#include <string>
#include <string_view>

namespace quorv::sftp {

// The mark the wrapped script writes, on a line of its own, as the last thing on standard error.
inline constexpr std::string_view kScriptDoneMark = "quorv:posix-script-done";

// The command line that runs `script` with `sh`, whatever the login shell, and exits with the
// script's status after writing the done mark when that status is 0 (unless `mark` is false, for
// a run on a terminal, whose standard error is shown to the user).
std::string posix_command(std::string_view script, bool mark = true);

// Removes the done mark from the end of `err` (the standard error of a run of `posix_command`)
// and tells whether it was there.
bool take_done_mark(std::string& err);

}  // namespace quorv::sftp
