#include "shell/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <array>

#include "logging/log.hpp"
#include "shell/frames.hpp"

namespace quorv::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// A stream channel bound to the connection of the window that created it. The index counts
// only the messages that were queued, so a dropped bulk frame leaves no gap.
class ConnectionChannel final : public dispatch::StreamChannel {
  public:
    ConnectionChannel(std::weak_ptr<Connection> connection, std::uint32_t id)
        : connection_(std::move(connection)), id_(id) {}

    std::uint32_t id() const override { return id_; }

    bool send_json(std::string payload_json) override {
        auto connection = connection_.lock();
        if (!connection) return false;
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        if (!connection->send_text(channel_frame(id_, next_index_, payload_json))) return false;
        ++next_index_;
        return true;
    }

    bool send_bytes(std::span<const std::uint8_t> bytes) override {
        auto connection = connection_.lock();
        if (!connection) return false;
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        if (!connection->send_binary(binary_channel_frame(id_, next_index_, bytes))) return false;
        ++next_index_;
        return true;
    }

    frames::FrameSend send_frame(std::vector<std::uint8_t> message) override {
        auto connection = connection_.lock();
        if (!connection) return frames::FrameSend::gone;
        std::lock_guard lock(mutex_);
        if (ended_) return frames::FrameSend::gone;
        auto sent =
            connection->send_desktop(id_, binary_channel_frame(id_, next_index_, {}), std::move(message));
        if (sent == frames::FrameSend::sent) ++next_index_;
        return sent;
    }

    bool frame_busy() const override {
        auto connection = connection_.lock();
        return connection && connection->desktop_frames_queued(id_) >= kMaxQueuedFrames;
    }

    void end() override {
        auto connection = connection_.lock();
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            if (connection) (void)connection->send_text(channel_end_frame(id_, next_index_));
        }
        if (connection) connection->release_channel(id_);
    }

  private:
    std::weak_ptr<Connection> connection_;
    std::uint32_t id_;
    mutable std::mutex mutex_;
    std::uint32_t next_index_ = 0;
    bool ended_ = false;
};

constexpr std::string_view kLogTarget = "quorv_lib::shell::connection";

// A size as the page's sentences give it: whole kilobytes below a megabyte, else megabytes with
// one decimal.
std::string size_text(std::size_t bytes) {
    if (bytes < (1u << 20)) return std::to_string((bytes + 1023) / 1024) + " KB";
    const std::size_t tenths = (bytes * 10 + (1u << 20) / 2) / (1u << 20);
    return std::to_string(tenths / 10) + (tenths % 10 == 0 ? "" : "." + std::to_string(tenths % 10)) + " MB";
}

// The bytes of a server frame (no mask) whose payload has `payload` bytes: its header and payload.
constexpr std::size_t frame_bytes(std::size_t payload) {
    const std::size_t header = payload < 126 ? 2 : payload <= 0xffff ? 4 : 10;
    return header + payload;
}

}  // namespace

Connection::Connection(WebSocket ws, std::string label, SendLimits limits, bool keyed,
                       std::shared_ptr<const void> loop_owner)
    : loop_owner_(std::move(loop_owner)),
      ws_(std::move(ws)),
      label_(std::move(label)),
      keyed_(keyed),
      limits_(limits),
      idle_timer_(ws_.get_executor()),
      keep_alive_(limits.idle_timeout) {}

Connection::~Connection() = default;

asio::awaitable<void> Connection::run(TextHandler on_text) {
    beast::flat_buffer buffer;
    if (limits_.idle_timeout > std::chrono::steady_clock::duration::zero())
        arm_idle(ws_.next_layer().last_read() + limits_.idle_timeout / 2);
    // Reads on after close(code, reason) until the close handshake ends, so that the page gets
    // the close frame; frames that arrive meanwhile are not handled.
    for (;;) {
        auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        if (ws_.got_text() && !closed_.load()) {
            auto data = buffer.cdata();
            on_text(*this, std::string_view(static_cast<const char*>(data.data()), data.size()));
        }
        buffer.consume(buffer.size());
    }
    fail();
}

std::string too_large_text(std::string_view command, std::size_t bytes, std::size_t limit) {
    // A name is at most a few dozen bytes; one that is not in the table may be anything.
    constexpr std::size_t kNameShown = 64;
    const std::string name = command.size() <= kNameShown ? std::string(command)
                                                          : std::string(command.substr(0, kNameShown)) + "…";
    return "The answer of `" + name + "` is " + size_text(bytes) + ", more than the " + size_text(limit) +
           " one message to the page may hold; it was not sent.";
}

bool Connection::send_text(std::string frame) {
    return enqueue(std::move(frame), false) == Queued::queued;
}

bool Connection::send_binary(std::string frame) {
    return enqueue(std::move(frame), true) == Queued::queued;
}

bool Connection::send_reply(std::int64_t id, std::string_view command, bool resolved, std::string_view json) {
    std::string frame = resolved ? resolve_frame(id, json) : reject_frame(id, json);
    const std::size_t bytes = frame.size();
    const Queued queued = enqueue(std::move(frame), false);
    if (queued != Queued::too_large) return queued == Queued::queued;
    return enqueue(reject_frame(id, boost::json::serialize(boost::json::string(
                                        too_large_text(command, bytes, limits_.message_bytes)))),
                   false) == Queued::queued;
}

Connection::Queued Connection::enqueue(std::string frame, bool binary) {
    if (closed_.load()) return Queued::closed;
    bool start = false;
    bool stall = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // The one check of a message's size: nothing past the page's message limit is sent,
        // and the page keeps its connection.
        if (frame.size() > limits_.message_bytes) {
            ++too_large_;
            QLOG_WARN(kLogTarget,
                      "A {} frame of {} bytes to window {} was not sent: one message may hold {} bytes",
                      binary ? "binary" : "text", frame.size(), label_, limits_.message_bytes);
            return Queued::too_large;
        }
        // Desktop frame messages count against neither limit: a frame is measured against the
        // others only (queued_bytes_ is 0 when nothing else is queued).
        if (binary && queued_bytes_ + frame.size() > limits_.bulk_bytes && queued_bytes_ != 0) {
            ++dropped_;
            return Queued::dropped;
        }
        if ((queued_bytes_ != 0 && queued_bytes_ + frame.size() > limits_.max_bytes) || stalled(now)) {
            stall = true;
        } else {
            queued_bytes_ += frame.size();
            peak_bytes_ = std::max(peak_bytes_, queued_bytes_);
            queue_.push_back(Frame{std::move(frame), binary, now});
            if (!writing_) {
                writing_ = true;
                start = true;
            }
        }
    }
    if (stall) {
        close();
        return Queued::closed;
    }
    // On the connection's executor already (an inline command's reply): write at once, no extra hop.
    if (start) asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
    return Queued::queued;
}

frames::FrameSend Connection::send_desktop(std::uint32_t channel, std::string head,
                                           std::vector<std::uint8_t> body) {
    if (closed_.load()) return frames::FrameSend::gone;
    bool start = false;
    bool stalled_now = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (stalled(now)) {
            stalled_now = true;
        } else {
            auto& queued = desktop_frames_[channel];
            if (queued >= frames::FrameOutlet::kMaxQueuedFrames) return frames::FrameSend::busy;
            ++queued;
            desktop_bytes_ += head.size() + body.size();
            queue_.push_back(Frame{std::move(head), true, now, true, channel, std::move(body)});
            if (!writing_) {
                writing_ = true;
                start = true;
            }
        }
    }
    if (stalled_now) {
        close();
        return frames::FrameSend::gone;
    }
    if (start) asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
    return frames::FrameSend::sent;
}

std::size_t Connection::desktop_frames_queued(std::uint32_t channel) const {
    std::lock_guard lock(mutex_);
    auto it = desktop_frames_.find(channel);
    return it == desktop_frames_.end() ? 0 : it->second;
}

bool Connection::stalled(std::chrono::steady_clock::time_point now) const {
    return !queue_.empty() && now - queue_.front().queued_at > limits_.stall_timeout;
}

void Connection::clear_queue() {
    queue_.clear();
    queued_bytes_ = 0;
    desktop_bytes_ = 0;
    desktop_frames_.clear();
}

void Connection::write_next() {
    // On the connection's executor. The front frame stays in the queue (and counted) until it is written.
    const Frame* frame = nullptr;
    std::size_t hold = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_.load()) clear_queue();
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        frame = &queue_.front();
        // With more behind it, a small frame is gathered: the last of the burst carries it.
        if (queue_.size() > 1) {
            const std::size_t bytes = frame_bytes(frame->bytes.size() + frame->body.size());
            if (bytes <= kGatherFrameBytes && ws_.next_layer().gathered() + bytes <= kGatherBytes)
                hold = bytes;
        }
    }
    ws_.next_layer().hold(hold);
    ws_.binary(frame->binary);
    // A desktop frame message goes out as its header and its body, without copying them together.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(frame->bytes), asio::buffer(frame->body)};
    ws_.async_write(buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        // Whatever happened to the frame, nothing else is gathered in its place.
        self->ws_.next_layer().hold(0);
        if (ec) {
            self->fail();
            std::lock_guard lock(self->mutex_);
            self->writing_ = false;
            self->clear_queue();
            return;
        }
        {
            std::lock_guard lock(self->mutex_);
            const Frame& done = self->queue_.front();
            if (done.desktop) {
                self->desktop_bytes_ -= done.bytes.size() + done.body.size();
                auto it = self->desktop_frames_.find(done.channel);
                if (it != self->desktop_frames_.end() && --it->second == 0) self->desktop_frames_.erase(it);
            } else {
                self->queued_bytes_ -= done.bytes.size();
            }
            self->queue_.pop_front();
        }
        self->write_next();
    });
}

void Connection::arm_idle(std::chrono::steady_clock::time_point at) {
    idle_timer_.expires_at(at);
    idle_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->watch_idle();
    });
}

void Connection::watch_idle() {
    // On the connection's executor. One timer for the page's whole life, set again only when it
    // ends: the page's reads move nothing but the socket's note of its last read.
    if (closed_.load()) return;
    const KeepAlive::Next next =
        keep_alive_.look(std::chrono::steady_clock::now(), ws_.next_layer().last_read());
    if (next.step == KeepAlive::Step::cut) {
        // Nothing since the ping either: the page is gone without saying so.
        fail();
        return;
    }
    if (next.step == KeepAlive::Step::ping && !ping_pending_) {
        // Half the time without a byte from the page: a ping, whose answer is a byte from it.
        ping_pending_ = true;
        ws_.async_ping({}, [self = shared_from_this()](beast::error_code) { self->ping_pending_ = false; });
    }
    arm_idle(next.look_again);
}

void Connection::fail() {
    // On the connection's executor: the socket is dead or the page closed it.
    closed_.store(true);
    idle_timer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).close(ec);
    std::lock_guard lock(mutex_);
    if (!writing_) clear_queue();
}

void Connection::close() {
    if (closed_.exchange(true)) return;
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] {
        self->idle_timer_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(self->ws_).shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(self->ws_).close(ec);
        std::lock_guard lock(self->mutex_);
        if (!self->writing_) self->clear_queue();
    });
}

void Connection::close(std::uint16_t code, std::string reason) {
    if (closed_.exchange(true)) return;
    asio::dispatch(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
        // The close handshake has its own time limit.
        self->idle_timer_.cancel();
        {
            std::lock_guard lock(self->mutex_);
            if (!self->writing_) self->clear_queue();
        }
        // The close frame is never gathered: it carries what was, ahead of itself.
        self->ws_.next_layer().hold(0);
        // The read loop goes on until the page answers the close frame (or the time limit of
        // the close handshake passes); the socket is closed then.
        self->ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                              [self](beast::error_code) {
                                  beast::error_code ec;
                                  beast::get_lowest_layer(self->ws_).close(ec);
                              });
    });
}

SendStats Connection::stats() const {
    std::lock_guard lock(mutex_);
    std::size_t desktop_frames = 0;
    for (const auto& [channel, count] : desktop_frames_) desktop_frames += count;
    return SendStats{
        queued_bytes_, queue_.size() - desktop_frames, peak_bytes_, dropped_, desktop_frames, desktop_bytes_,
        too_large_};
}

bool Connection::note_channel(std::uint32_t id) {
    std::lock_guard lock(channels_mutex_);
    if (channels_.contains(id)) return true;
    if (channels_.size() >= kMaxChannels) return false;
    channels_.emplace(id, std::make_shared<ConnectionChannel>(weak_from_this(), id));
    return true;
}

void Connection::release_channel(std::uint32_t id) {
    std::lock_guard lock(channels_mutex_);
    channels_.erase(id);
}

std::size_t Connection::open_channels() const {
    std::lock_guard lock(channels_mutex_);
    return channels_.size();
}

std::shared_ptr<dispatch::StreamChannel> Connection::channel(std::uint32_t id) {
    std::lock_guard lock(channels_mutex_);
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second;
}

}  // namespace quorv::shell
