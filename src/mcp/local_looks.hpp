// The write gate's look at a local tab's files, off the server's threads. Following a path's links
// (lstat, realpath) can hang on a network mount that stopped answering; the look runs on a thread
// of its own while the tool call waits at most `deadline` without holding a thread. A look that
// has not answered by then, or one that cannot start (as many looks as `most_in_flight` are still
// hanging, no thread can be made), leaves the path unplaced: the command is asked. Hung looks
// never pile up beyond `most_in_flight` threads.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "mcp/read_paths.hpp"

namespace quorv::mcp {

struct LookLimits {
    std::chrono::steady_clock::duration deadline = std::chrono::seconds(2);
    std::size_t most_in_flight = 4;
};

class LocalLooks {
  public:
    explicit LocalLooks(PathLookup lookup = this_machine_paths(), LookLimits limits = {});

    // `decide` run with the lookup on a thread of its own; its answer, or none when the deadline
    // passed first or the look could not start.
    boost::asio::awaitable<std::optional<bool>> decide(std::function<bool(const PathLookup&)> decide) const;

    // The looks started and not yet returned (hung ones included).
    std::size_t in_flight() const { return in_flight_->load(); }

  private:
    PathLookup lookup_;
    LookLimits limits_;
    // Shared with the looks' threads, which may outlive this object.
    std::shared_ptr<std::atomic<std::size_t>> in_flight_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace quorv::mcp
