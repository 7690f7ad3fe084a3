// Fetching a dragged file ahead into its place on this computer: the transfer's chunks are
// written by a thread of the blocking pool into a temporary file beside the target, which is
// renamed over the target only once the file came complete. A failed or cut fetch leaves no
// temporary file and does not touch an earlier copy at the target.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "dragout/drag_transfer.hpp"
#include "ssh/base/live.hpp"

namespace quorv::dragout {

boost::asio::awaitable<Status> fetch_to_file(std::shared_ptr<ssh::SharedConnection> connection,
                                             std::string remote_path, std::filesystem::path target,
                                             std::chrono::steady_clock::duration idle_limit = kDragIdleLimit);

}  // namespace quorv::dragout
