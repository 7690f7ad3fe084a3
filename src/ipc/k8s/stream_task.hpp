// The tasks that feed a page's stream channel from a pod (its log, files followed inside it): each
// runs under the stream id the page chose, in the registry's `pod_streams`, and ends when its body
// returns or its handle is aborted (k8s_logs_stop, a new stream under the id, Kubernetes turned
// off). What it sends is counted in a flow window registered for the channel with the page flow:
// while the page has not acknowledged a window's worth, the body waits before it reads the API
// server again, so the server's connection holds the rest.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/call.hpp"
#include "k8s/registry.hpp"
#include "stream/page_flow.hpp"

namespace quorv::ipc::k8s_cmd {

// A stream channel of the page and its flow window. Each text goes out as one JSON string and
// counts its UTF-8 length, as the page counts it when it acknowledges the message. The channel is
// ended when the feed goes.
class PodFeed {
  public:
    // `page` 0 (no page): the window counts nothing and never holds.
    PodFeed(std::shared_ptr<dispatch::StreamChannel> channel, const std::shared_ptr<stream::PageFlow>& flow,
            stream::PageId page, std::size_t window_bytes = stream::kDefaultWindowBytes);
    PodFeed(PodFeed&&) noexcept = default;
    PodFeed& operator=(PodFeed&&) noexcept = delete;
    PodFeed(const PodFeed&) = delete;
    PodFeed& operator=(const PodFeed&) = delete;
    ~PodFeed();

    // Returns at once while the window is open; else waits for the page's acknowledgements.
    boost::asio::awaitable<void> wait_open();
    // Sends `text` (valid UTF-8) as one message. False once the channel is gone.
    bool send_text(std::string_view text);
    // Sends one log line as its text chunk: without U+0001, CR LF after it.
    bool send_line(std::string_view line);

  private:
    std::shared_ptr<dispatch::StreamChannel> channel_;
    std::shared_ptr<stream::FlowWindow> window_;
    stream::PageFlow::Registration registration_;
};

// The work of one stream task; it owns what it captures (the cluster's client among them).
using PodStreamBody = std::function<boost::asio::awaitable<void>(PodFeed&)>;

// Starts `body` on `executor` under `stream_id`, taking out and aborting the task registered there
// before. The caller holds the registry's lock; the replaced handle is handed back to be dropped
// after the lock is let go (null when there was none).
std::shared_ptr<k8s::PodStreamHandle> start_pod_stream(k8s::KubeRegistry& registry, std::string stream_id,
                                                       const boost::asio::any_io_executor& executor,
                                                       PodFeed feed, PodStreamBody body);

// Takes the task under `stream_id` out of the table and aborts it (running or ended). The caller
// holds the registry's lock and drops the handle after letting go of it.
std::shared_ptr<k8s::PodStreamHandle> stop_pod_stream(k8s::KubeRegistry& registry,
                                                      std::string_view stream_id);

}  // namespace quorv::ipc::k8s_cmd
