// KnownHostsCommand: the approved command that prints known_hosts lines for a host. Its words are
// split as ssh splits them, its %-tokens and ${VAR} references expanded, and the program run
// without a shell, with nothing on its standard input and a time limit.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::hostkeys {

// How long the command may run before it is killed and counted as failed.
inline constexpr std::chrono::seconds kKnownHostsCommandLimit{10};

// Words split as ssh splits a command line: blanks separate, single and double quotes group, a
// backslash before a blank, a quote or a backslash takes it literally. None: an unmatched quote.
std::optional<std::vector<std::string>> split_command_words(std::string_view text);

// %x tokens from `tokens` ("%%" is "%"), ${NAME} from the environment. Errors name the problem:
// "unknown key %x", "environment variable NAME is not set", "unterminated ${ reference".
Result<std::string> expand_command_word(std::string_view word, const std::map<char, std::string>& tokens);

// What one run gave: its standard output when it ended with status 0; otherwise the message:
// "{program}: {error}" when it could not be started, "exited with exit code: N" for a non-zero
// status, "killed by signal N", or "did not end within N seconds" (it is killed then).
Result<std::string> run_known_hosts_program(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds limit = kKnownHostsCommandLimit);

}  // namespace quorv::ssh::hostkeys
