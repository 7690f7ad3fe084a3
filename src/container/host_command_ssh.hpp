// One host command through an SSH connection (an exec channel of its own) and the runner that
// picks this machine or the connection of a target.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "container/host_command.hpp"
#include "container/host_target.hpp"
#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::container {

// Opens a session channel on `connection` (its lock held only while the channel opens), runs
// `command` with the user's shell, writes `input`, ends the input and collects both outputs and
// the exit status until the channel closes. At most ssh::client::kExecOutputLimit bytes of output
// (both streams together) are kept: past that the run stops with the SSH layer's sentence. Fails
// with "Could not open an SSH channel: {}" when no channel opens, with the SSH library's text when
// the request, the input or its end cannot be sent, and with "No answer within {limit} seconds"
// (kind timeout) when the command has not ended in time; the channel is then released.
boost::asio::awaitable<Result<HostOutput>> run_ssh_command(std::shared_ptr<ssh::SharedConnection> connection,
                                                           std::string command,
                                                           std::optional<std::string> input,
                                                           std::uint64_t limit_seconds);

// run_local_command for this machine, run_ssh_command for a target with a connection.
boost::asio::awaitable<Result<HostOutput>> run_host_command(const HostTarget& target, std::string command,
                                                            std::optional<std::string> input,
                                                            std::uint64_t limit_seconds);

}  // namespace quorv::container
