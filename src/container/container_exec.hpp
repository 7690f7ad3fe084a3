// One command inside a running container through the engine's exec facility, waited for: its
// standard output and standard error together, in arrival order, and its exit code. The log file
// listing and the reading of a file inside a container run through here. The output is capped, so
// a command that prints without end cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "container/engine_client.hpp"
#include "core/result.hpp"

namespace quorv::container {

// Reading stops once the output is longer than this (it keeps the piece that went past it).
inline constexpr std::size_t kExecOutputCap = 2'000'000;

struct ExecOutput {
    // Absent when the engine reports none (the command still runs after the cap cut it short).
    std::optional<std::int64_t> exit_code;
    // Both outputs' payloads joined, each piece decoded as UTF-8 with U+FFFD for invalid bytes.
    std::string output;
};

// Creates the exec (POST /containers/{id}/exec with AttachStdout, AttachStderr and Cmd only),
// starts it attached over an upgraded connection, collects its frames up to the cap, then reads
// its exit code (GET /exec/{id}/json; a failure there only leaves the code absent). Fails with the
// engine's refusal ("Docker responded with status code 409: ... is not running") or the reading's
// error; nothing is retried.
boost::asio::awaitable<Result<ExecOutput>> container_exec(const EngineClient& client, std::string container,
                                                          std::vector<std::string> command);

// container_exec within `limit_seconds`: past it the exec is dropped (nothing stops the command in
// the container) and the call fails with "No answer within {limit} seconds" (kind timeout).
boost::asio::awaitable<Result<ExecOutput>> run_in_container(const EngineClient& client, std::string container,
                                                            std::vector<std::string> command,
                                                            std::uint64_t limit_seconds);

}  // namespace quorv::container
