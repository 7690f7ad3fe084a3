// LocalCommand: a local command run to its end, its output shown in the terminal.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "core/result.hpp"

namespace quorv::ssh::proxy {

// Runs `/bin/sh -c <command_line>` with standard input on /dev/null and waits for it; the result is
// everything it wrote on standard output followed by everything it wrote on standard error, each
// decoded as UTF-8 with U+FFFD for invalid bytes. The exit status is not looked at. Failure: the
// command could not be started (the system's reason). Blocks: call it where blocking is allowed.
Result<std::string> run_local_command_blocking(const std::string& command_line);

// The same on the runtime's blocking pool (await it on a runtime worker).
boost::asio::awaitable<Result<std::string>> run_local_command(std::string command_line);

}  // namespace quorv::ssh::proxy
