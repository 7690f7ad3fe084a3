// Fetching one dragged file: "base64 -- <path>" on a channel of its own over the live
// connection, its output decoded line by line into the chunk pipe. The file counts as complete
// only when the command ended with exit status 0 after the end of its output; a non-zero exit
// (the file could not be read), a silence longer than the idle limit, a line that is not Base64
// or a channel that closed without an exit status end the pipe with the reason instead. A reader
// that leaves ends the transfer too. Failures are logged (target
// "quorv_lib::ipc::dragout_commands") and never shown to the user from here.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "dragout/chunk_queue.hpp"
#include "ssh/base/live.hpp"

namespace quorv::dragout {

inline constexpr std::string_view kDragLogTarget = "quorv_lib::ipc::dragout_commands";
inline constexpr std::chrono::seconds kDragIdleLimit{30};

// The remote command line of a fetch.
std::string drag_fetch_command(std::string_view remote_path);

// Runs one fetch to its end and ends `sender` with the outcome, which it also returns.
boost::asio::awaitable<Status> run_drag_transfer(
    std::shared_ptr<ssh::SharedConnection> connection, std::string remote_path, ChunkSender sender,
    std::chrono::steady_clock::duration idle_limit = kDragIdleLimit);

}  // namespace quorv::dragout
