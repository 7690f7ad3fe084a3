// An open serial line as a stream transport. The output side reads the line when it has bytes
// (and looks again by itself at the latest every kReadLimit); typed input goes to the port's
// writer queue, which has no bound, so a write never waits; a size change means nothing to a
// line and succeeds. shut() wakes a waiting read for good through a pipe, so no descriptor is
// closed under it. A serial line cannot hold its sender: the connection runs unbounded.
//
// Once the line's output has ended (its end, a read failure, or the port stopping it) the
// `LineEnd` says so, and a sink wrapped by `gated_sink` drops what the stream would still emit:
// an incomplete character left at the end of a line is dropped, not shown as U+FFFD.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/serial_line.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/channel.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::serial {

// Up to this many bytes per read: one "serial-data-<port>" event each.
inline constexpr std::size_t kReadBuffer = 1024;
// The longest a read waits before it looks at the line again by itself.
inline constexpr std::chrono::milliseconds kReadLimit{100};

// The end of a line's output, shared by its transport, its sink and its writer.
class LineEnd {
  public:
    explicit LineEnd(platform::UniqueFd wake) : wake_(std::move(wake)) {}
    // The output has ended by itself. Any thread.
    void mark() { ended_.store(true); }
    // Ends the output and wakes a waiting read. Any thread, any number of times.
    void stop();
    bool ended() const { return ended_.load(); }

  private:
    platform::UniqueFd wake_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> stopped_{false};
};

struct SerialEnds {
    std::unique_ptr<stream::Transport> transport;
    std::shared_ptr<LineEnd> end;
};

// `sink` while the line's output runs; later emits succeed and show nothing.
stream::OutputSink gated_sink(stream::OutputSink sink, std::shared_ptr<const LineEnd> end);

// The transport reading `line` (the reader's own descriptor) on `executor`; input goes to `data`.
Result<SerialEnds> make_serial_transport(boost::asio::any_io_executor executor, platform::SerialLine line,
                                         std::shared_ptr<runtime::Channel<std::string>> data);

}  // namespace quorv::serial
