// One ordinary shell command on the host an engine lives on, its output and how it ended: the
// probes (which engine answers, where Podman's socket is, whether compose exists) and compose
// actions, and other callers beside containers. This file holds the runner on this machine
// ("/bin/sh -c" in a process group of its own) and the wording of a failed command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"

namespace quorv::container {

// The answer of a command whose caller stopped waiting (it has been killed).
inline constexpr std::string_view kCommandStopped = "The command was stopped";

// What a finished command gave back. Both texts are the bytes as UTF-8 with every invalid sequence
// replaced by U+FFFD, whole and untrimmed.
struct HostOutput {
    std::string stdout_text;
    std::string stderr_text;
    // Always present on this machine (a command ended by a signal gives 128 + the signal, as a
    // shell reports it); over SSH only when the server sent an exit status.
    std::optional<std::uint32_t> exit_code;
};

// Runs `command` with /bin/sh -c on this machine, in its own process group, with `input` written to
// its standard input (which is then closed; at once without input), reading standard output and
// standard error together to their ends. A command that fails is no error here: its exit code says
// so. After `limit_seconds` (none when the deadline cannot be represented) the call fails with "No
// answer within {limit} seconds" (kind timeout); the command is not stopped: it runs on to its own
// end, its output is read and dropped, and it is reaped. A call that is cancelled (its caller gave
// up, its host was closed) kills the command's process group instead; it is reaped all the same.
// Failures to start, write or read give the system's text.
boost::asio::awaitable<Result<HostOutput>> run_local_command(std::string command,
                                                             std::optional<std::string> input,
                                                             std::uint64_t limit_seconds);

// The error of a command that did not end with exit code 0: "{label} failed: {text}" with its
// standard error trimmed (its standard output when the error is blank), else "{label} failed
// (exit {code})", with "unknown" when no exit code came.
std::string command_failure_text(const HostOutput& output, std::string_view label);

}  // namespace quorv::container
