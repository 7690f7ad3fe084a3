// The output side of a local terminal as a stream transport: the reader owns its own descriptor
// of the pseudo terminal's master and waits on it together with a stop pipe, so stopping never
// closes a descriptor under a waiting reader. The master reads EIO, not 0, once every slave
// descriptor is closed: that is the end of the output like a 0.
//
// The program is already started when the connection opens; input and size changes go to the
// program's own master under the registry lock, not through this transport.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <memory>

#include "platform/pty.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::pty {

// Up to this many bytes per read: one output event each, or several in one while the page is
// behind (stream/pump.hpp).
inline constexpr std::size_t kReadBytes = 4096;

// Wakes the reader of a terminal for good; shared by the transport and the registry entry.
class StopSignal {
  public:
    explicit StopSignal(platform::UniqueFd write_end) : write_end_(std::move(write_end)) {}
    // Callable from any thread, any number of times.
    void raise();

  private:
    platform::UniqueFd write_end_;
    std::atomic<bool> raised_{false};
};

struct ReaderEnds {
    std::unique_ptr<stream::Transport> transport;
    std::shared_ptr<StopSignal> stop;
};

// The transport reading `master` (its own descriptor, non-blocking) on `executor`.
Result<ReaderEnds> make_terminal_transport(boost::asio::any_io_executor executor, platform::UniqueFd master);

}  // namespace quorv::pty
