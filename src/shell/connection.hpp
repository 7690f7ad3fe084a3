// One page's WebSocket on /ipc: the read loop that hands text frames to the channel, and a
// bounded send queue. JSON frames (replies, events) are always queued until the queue holds
// `max_bytes`, or until the oldest frame has waited `stall_timeout`; then the page is not
// reading and the connection is closed. Bulk binary frames are dropped once `bulk_bytes` are queued.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dispatch/call.hpp"

namespace quorv::shell {

struct SendLimits {
    std::size_t bulk_bytes = 4u << 20;  // binary channel frames are dropped above this
    std::size_t max_bytes = 32u << 20;  // the connection is closed above this
    std::chrono::steady_clock::duration stall_timeout = std::chrono::seconds(30);
};

struct SendStats {
    std::size_t queued_bytes = 0;
    std::size_t queued_frames = 0;
    std::size_t peak_bytes = 0;
    std::uint64_t dropped_frames = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    using TextHandler = std::function<void(Connection&, std::string_view)>;

    // `keyed`: the page presented the key of a window the shell opened, so the label is its own.
    Connection(WebSocket ws, std::string label, SendLimits limits, bool keyed = false);
    ~Connection();

    const std::string& label() const { return label_; }
    bool keyed() const { return keyed_; }
    // The number the server gave this page connection (see page_hooks.hpp); set before run().
    std::uint64_t page() const { return page_; }
    void set_page(std::uint64_t page) { page_ = page; }
    // The browser tab the page lives in, as the page names it (kept across reloads of that tab);
    // empty when the page gave none. Set before the connection claims its label.
    const std::string& tab() const { return tab_; }
    void set_tab(std::string tab) { tab_ = std::move(tab); }

    // Reads until the page goes away or close() is called; each text frame goes to `on_text`
    // on the connection's strand.
    boost::asio::awaitable<void> run(TextHandler on_text);

    // Queues a JSON text frame. False when the connection is closed (or has just been closed
    // because the page stopped reading).
    bool send_text(std::string frame);
    // Queues a binary frame; false when closed or dropped because the queue is full.
    bool send_binary(std::string frame);
    // Closes the socket; pending frames are discarded.
    void close();
    // Ends the WebSocket with a close frame carrying `code` and `reason` (the page reads both),
    // after the frame being written; frames not yet written are discarded.
    void close(std::uint16_t code, std::string reason);
    bool closed() const { return closed_.load(); }

    SendStats stats() const;

    // Stream channels that the page passed as arguments ({"__channel": id}). False when the
    // connection already holds `kMaxChannels` open channels and `id` is not one of them.
    static constexpr std::size_t kMaxChannels = 1024;
    bool note_channel(std::uint32_t id);
    std::shared_ptr<dispatch::StreamChannel> channel(std::uint32_t id);
    // Forgets an ended channel.
    void release_channel(std::uint32_t id);
    std::size_t open_channels() const;

  private:
    struct Frame {
        std::string bytes;
        bool binary;
        std::chrono::steady_clock::time_point queued_at;
    };

    bool enqueue(std::string frame, bool binary);
    void write_next();
    void fail();

    WebSocket ws_;
    std::string label_;
    bool keyed_ = false;
    std::string tab_;
    std::uint64_t page_ = 0;
    SendLimits limits_;
    std::atomic<bool> closed_{false};

    mutable std::mutex mutex_;
    std::deque<Frame> queue_;  // front is being written while writing_
    std::size_t queued_bytes_ = 0;
    std::size_t peak_bytes_ = 0;
    std::uint64_t dropped_ = 0;
    bool writing_ = false;

    mutable std::mutex channels_mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<dispatch::StreamChannel>> channels_;
};

}  // namespace quorv::shell
