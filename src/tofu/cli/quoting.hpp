// The remote commands of OpenTofu runs and one-shot commands. Each is a POSIX script handed to
// `/bin/sh -c` as one word that bash, zsh and fish all read alike, so the login shell of the remote
// account does not matter. The project folder is one word too (`remote_folder_word`): only a
// leading "~/" or "$HOME/" stays the remote account's home, and nothing else in it is expanded or
// run; every argument goes through `ssh::shell_quote`, so each arrives as one word and nothing in it
// is run. Secret environment values never stand in the command: they travel on the command's standard
// input into a file made under `umask 077`, are exported from it by the script, and the file is
// removed before the tool starts (and on every way the script ends).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::tofu {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// A word with a blank, ' or " in single quotes (each ' written '\''); any other word unchanged,
// the empty word as the empty text.
std::string quote_shell_arg(std::string_view word);

// The project folder as one word of the script: a leading "~/" or "$HOME/" (or the folder "~" or
// "$HOME" alone) written as "$HOME" in double quotes, the rest as `ssh::shell_quote` writes it, so
// "$HOME/p" is the home's p and "p$(x)q", "a`b`" or "a;b" are folders of exactly those names.
std::string remote_folder_word(std::string_view folder);

// "TF_IN_AUTOMATION=1 TF_INPUT=0"
std::string tofu_remote_env_prefix();

// The command for the exec channel and what goes to its standard input (then the end of input).
struct RemoteTofuCommand {
    std::string command;  // "exec /bin/sh -c '<script>'"
    std::string input;    // the secret values, one after the other
};

// `tofu <args>` in `folder` with the `secrets` exported (names are shell variable names), and with
// TF_IN_AUTOMATION=1 TF_INPUT=0 when `automation`. The script's last line is
// "cd <folder> && [TF_IN_AUTOMATION=1 TF_INPUT=0 ]tofu <args>", so its status is the tool's (or the
// failed `cd`'s).
RemoteTofuCommand remote_tofu_command(std::string_view folder, const EnvPairs& secrets,
                                      const std::vector<std::string>& args, bool automation);

// The script alone (what `/bin/sh` runs).
std::string remote_tofu_script(std::string_view folder, const EnvPairs& secrets,
                               const std::vector<std::string>& args, bool automation);

}  // namespace quorv::tofu
