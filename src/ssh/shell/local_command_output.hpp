// LocalCommand of a terminal session: the command runs on this machine once the session has
// started (on the runtime's blocking pool, or as a child process of the caller's executor when
// there is no runtime), and its output is given to the session to show.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <string>

#include "ssh/control/command_queue.hpp"

namespace quorv::runtime {
class Runtime;
}

namespace quorv::ssh::shell {

// Starts `command` and returns the queue that gets one text, its output or
// "LocalCommand: <the failure>\r\n", then ends.
control::QueueReceiver<std::string> start_local_command(const boost::asio::any_io_executor& executor,
                                                        std::string command, runtime::Runtime* runtime);

}  // namespace quorv::ssh::shell
