// KnownHostsCommand: the approved command that prints known_hosts lines for a host, run as its
// words give it (no shell), with nothing on its standard input and a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::hostkeys {

// How long the command may run before it is killed and counted as failed.
inline constexpr std::chrono::seconds kKnownHostsCommandLimit{10};
// How much of its standard output is read: past this the command is killed and counted as failed.
inline constexpr std::size_t kKnownHostsCommandOutputLimit = std::size_t{64} << 20;

// What one run gave: its standard output when it ended with status 0; otherwise the message:
// "{program}: {error}" when it could not be started, "exited with exit code: N" for a non-zero
// status, "killed by signal N", "did not end within N seconds" or "printed more than 64 MiB, ..."
// (it is killed then).
Result<std::string> run_known_hosts_program(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds limit = kKnownHostsCommandLimit);

}  // namespace quorv::ssh::hostkeys
