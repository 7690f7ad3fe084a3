// One page's WebSocket on /ipc: the read loop that hands text frames to the channel, and a
// bounded send queue. JSON frames (replies, events) are always queued until the queue holds
// `max_bytes`, or until the oldest frame has waited `stall_timeout`; then the page is not
// reading and the connection is closed. Bulk binary frames are dropped once `bulk_bytes` are queued.
// Desktop frame messages (paced by the page's acknowledgements) are neither dropped nor counted
// against either limit; each channel holds at most FrameOutlet::kMaxQueuedFrames of them unwritten.
// Frames queued behind the one being written go out together: each small frame with more behind
// it is gathered and sent with the next one that is not, so a burst costs few socket writes.
// No frame past `message_bytes` is ever queued, whatever sends it (a reply, an event, a channel
// message): one such frame is refused, logged and left out, and the connection stays open; a
// reply refused so is answered instead with the sentence of too_large_text().
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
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
#include <vector>

#include "dispatch/call.hpp"
#include "frames/outlet.hpp"
#include "shell/gathering_stream.hpp"
#include "shell/keep_alive.hpp"

namespace quorv::shell {

struct SendLimits {
    std::size_t bulk_bytes = 4u << 20;  // binary channel frames are dropped above this
    std::size_t max_bytes = 32u << 20;  // the connection is closed above this
    std::chrono::steady_clock::duration stall_timeout = std::chrono::seconds(30);
    // A page that sends nothing for half of this is pinged; one that still sends nothing (not
    // even the ping's answer) for the other half is cut off: its socket is closed without a close
    // frame. Zero: never. The WebSocket's own suggested server setting, kept by the connection.
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(300);
    // The largest frame the page is sent (desktop frame messages aside, which are paced and
    // measured by their own channel): a page's socket message, whatever area sends it.
    std::size_t message_bytes = kPageMessageBytes;

    static constexpr std::size_t kPageMessageBytes = 16u << 20;
};

// The rejection of a call whose answer (`bytes` long, as a frame) is past `limit`.
std::string too_large_text(std::string_view command, std::size_t bytes, std::size_t limit);

struct SendStats {
    std::size_t queued_bytes = 0;
    std::size_t queued_frames = 0;
    std::size_t peak_bytes = 0;
    std::uint64_t dropped_frames = 0;
    // Desktop frame messages queued and not yet written, and their bytes (not in queued_bytes).
    std::size_t desktop_frames = 0;
    std::size_t desktop_bytes = 0;
    // Frames refused for being past the message limit.
    std::uint64_t too_large_frames = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    using WebSocket = boost::beast::websocket::stream<GatheringStream>;
    // A burst of small queued frames (at most kGatherFrameBytes each: a log's lines, a terminal's
    // short outputs) is gathered into socket writes of up to kGatherBytes (see
    // gathering_stream.hpp). Larger frames are written as they come, carrying what was gathered:
    // their bytes are not copied, and a write of their own costs little beside them.
    static constexpr std::size_t kGatherBytes = 64 * 1024;
    static constexpr std::size_t kGatherFrameBytes = 1024;
    using TextHandler = std::function<void(Connection&, std::string_view)>;

    // `keyed`: the page presented the key of a window the shell opened, so the label is its own.
    // `loop_owner` keeps the event loop of `ws` alive for as long as the connection lives.
    Connection(WebSocket ws, std::string label, SendLimits limits, bool keyed = false,
               std::shared_ptr<const void> loop_owner = nullptr);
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
    // on the connection's executor (a strand, or a loop of one thread).
    boost::asio::awaitable<void> run(TextHandler on_text);

    // Queues a JSON text frame. False when the connection is closed (or has just been closed
    // because the page stopped reading).
    bool send_text(std::string frame);
    // Queues a binary frame; false when closed or dropped because the queue is full.
    bool send_binary(std::string frame);
    // Queues the answer of call `id` (of `command`): resolved with `json`, or rejected with it.
    // An answer past the message limit rejects the call with too_large_text() instead. False when
    // the connection is closed.
    bool send_reply(std::int64_t id, std::string_view command, bool resolved, std::string_view json);
    // Queues a desktop frame message of `channel`: `head` is its binary frame header, `body` the
    // message. Sent, busy (the channel holds kMaxQueuedFrames unwritten; nothing queued, nothing
    // closed), or gone (the connection is closed, or closes now because the page stopped reading).
    frames::FrameSend send_desktop(std::uint32_t channel, std::string head, std::vector<std::uint8_t> body);
    // Desktop frame messages of `channel` queued and not yet written.
    std::size_t desktop_frames_queued(std::uint32_t channel) const;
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
        // A desktop frame message: `bytes` is its header, `body` the message, `channel` its channel.
        bool desktop = false;
        std::uint32_t channel = 0;
        std::vector<std::uint8_t> body{};
    };

    enum class Queued { queued, dropped, too_large, closed };
    Queued enqueue(std::string frame, bool binary);
    // With mutex_ held: forgets every queued frame.
    void clear_queue();
    // With mutex_ held: the page has not read for stall_timeout (the oldest frame still waits).
    bool stalled(std::chrono::steady_clock::time_point now) const;
    void write_next();
    void fail();
    // The keep-alive: on the connection's executor, after each wait of its timer.
    void watch_idle();
    void arm_idle(std::chrono::steady_clock::time_point at);

    std::shared_ptr<const void> loop_owner_;  // first: released after the socket
    WebSocket ws_;
    std::string label_;
    bool keyed_ = false;
    std::string tab_;
    std::uint64_t page_ = 0;
    SendLimits limits_;
    std::atomic<bool> closed_{false};
    // The keep-alive's timer and its rule (when to ping, when to cut the page off). The
    // page's last activity is the socket's (see GatheringStream::last_read()).
    boost::asio::steady_timer idle_timer_;
    KeepAlive keep_alive_;
    bool ping_pending_ = false;  // the WebSocket takes one ping at a time

    mutable std::mutex mutex_;
    std::deque<Frame> queue_;       // front is being written while writing_
    std::size_t queued_bytes_ = 0;  // of the frames that are not desktop frame messages
    std::size_t desktop_bytes_ = 0;
    std::unordered_map<std::uint32_t, std::size_t> desktop_frames_;  // channel -> queued, unwritten
    std::size_t peak_bytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t too_large_ = 0;
    bool writing_ = false;

    mutable std::mutex channels_mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<dispatch::StreamChannel>> channels_;
};

}  // namespace quorv::shell
