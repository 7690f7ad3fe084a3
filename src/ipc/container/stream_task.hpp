// The tasks that feed a page's stream channel with a container's or a pod's output (its log,
// followed files): each runs under the stream id the page chose, in its registry's table of streams
// (the container registry's `streams`, the Kubernetes registry's `pod_streams`), and ends when its
// body returns or when its handle is aborted (the page stopped it, a new task took its id, the area
// was turned off). What it sends is counted in a flow window registered for the channel with the
// page flow: while the page has not acknowledged a window's worth, the body waits before it reads
// its source again, so the engine's socket, the API server's connection or the SSH window holds
// the rest.
//
//   ChannelFeed feed(channel, state.page_flow, call.page);
//   auto registry = co_await container_registry(state).lock();
//   auto replaced = start_stream_task(registry->streams, stream_id, executor, std::move(feed),
//       [engine](ChannelFeed& out) -> asio::awaitable<void> {
//           for (;;) { co_await out.wait_open(); ... if (!out.send_text(text)) co_return; }
//       });
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "container/stream_handle.hpp"
#include "dispatch/call.hpp"
#include "stream/page_flow.hpp"

namespace quorv::ipc::container_cmd {

// A stream channel of the page and its flow window. Each text goes out as one JSON string and
// counts its UTF-8 length, as the page counts it when it acknowledges the message. The channel is
// ended (its end notice sent) when the feed goes.
class ChannelFeed {
  public:
    // `page` 0 (no page): the window counts nothing and never holds.
    ChannelFeed(std::shared_ptr<dispatch::StreamChannel> channel,
                const std::shared_ptr<stream::PageFlow>& flow, stream::PageId page,
                std::size_t window_bytes = stream::kDefaultWindowBytes);
    ChannelFeed(ChannelFeed&&) noexcept = default;
    ChannelFeed& operator=(ChannelFeed&&) noexcept = delete;
    ChannelFeed(const ChannelFeed&) = delete;
    ChannelFeed& operator=(const ChannelFeed&) = delete;
    ~ChannelFeed();

    // Returns at once while the window is open; else waits for the page's acknowledgements.
    boost::asio::awaitable<void> wait_open();
    // Sends `text` (valid UTF-8) as one message; an empty text is not sent. False once the channel
    // is gone (the page closed it or went away): the sender stops then.
    bool send_text(std::string_view text);
    // Sends one log line as its text chunk: without U+0001, CR LF after it.
    bool send_line(std::string_view line);

    stream::FlowWindow& window() { return *window_; }

  private:
    std::shared_ptr<dispatch::StreamChannel> channel_;
    std::shared_ptr<stream::FlowWindow> window_;
    stream::PageFlow::Registration registration_;
};

// The work of one stream task; it owns what it captures (the engine's reference among them) and is
// destroyed when the task ends.
using StreamBody = std::function<boost::asio::awaitable<void>(ChannelFeed&)>;

// Whether a task of start_stream_task has ended (its body returned or it was aborted and let go of
// everything it held).
class StreamTaskHandle : public container::StreamHandle {
  public:
    virtual bool ended() const noexcept = 0;
};

// Starts `body` on `executor` under `stream_id` in `streams`, taking out and aborting the task
// registered there before. The caller holds the lock of the registry that owns `streams`; the
// replaced handle is handed back to be dropped after the lock is let go (null when there was none).
std::shared_ptr<container::StreamHandle> start_stream_task(container::StreamTable& streams,
                                                           std::string stream_id,
                                                           const boost::asio::any_io_executor& executor,
                                                           ChannelFeed feed, StreamBody body);

// Takes the task under `stream_id` out of `streams` and aborts it (running or ended). The caller
// holds the registry's lock and drops the handle after letting go of it.
std::shared_ptr<container::StreamHandle> stop_stream_task(container::StreamTable& streams,
                                                          std::string_view stream_id);

}  // namespace quorv::ipc::container_cmd
