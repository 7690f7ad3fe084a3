// The remote command lines of OpenTofu runs and one-shot commands. The project folder keeps the
// light quoting of `quote_shell_arg` (quoted only for a blank or a quote), so a folder that begins
// with $HOME is expanded by the remote shell; every argument and environment value goes through
// `ssh::shell_quote`, so each arrives as one word and nothing in it is run.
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

// "TF_IN_AUTOMATION=1 TF_INPUT=0"
std::string tofu_remote_env_prefix();

// "cd <folder> && TF_IN_AUTOMATION=1 TF_INPUT=0[ NAME=<value>...] tofu <args>"
std::string remote_run_line(std::string_view folder, const EnvPairs& env,
                            const std::vector<std::string>& args);

// "cd <folder> && tofu[ <arg>...]"
std::string remote_cli_line(std::string_view folder, const std::vector<std::string>& args);

}  // namespace quorv::tofu
