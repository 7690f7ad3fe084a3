#include "ssh/forwarding/stream_copy.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/forwarding/peer_gone.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;

namespace {

Error io_error(const boost::system::error_code& ec) {
    return make_error(Errc::io, ec.message());
}

// Any Asio stream socket: a read and a write may run at once, and both can be cancelled.
template <class Socket>
class SocketStream final : public ByteStream {
  public:
    explicit SocketStream(Socket socket) : socket_(std::move(socket)) {}

    asio::awaitable<Result<std::size_t>> read(std::span<char> buffer) override {
        auto [ec, n] =
            co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), runtime::kUseTuple);
        if (ec == asio::error::eof) co_return std::size_t{0};
        if (ec) co_return io_error(ec);
        co_return n;
    }

    asio::awaitable<Status> write(std::span<const char> data) override {
        const boost::system::error_code ec = co_await write_whole(socket_, data);
        if (ec) co_return io_error(ec);
        co_return ok_status();
    }

    asio::awaitable<Status> shutdown_write() override {
        boost::system::error_code ec;
        socket_.shutdown(Socket::shutdown_send, ec);
        if (ec) co_return io_error(ec);
        co_return ok_status();
    }

    asio::awaitable<void> until_peer_gone() override { co_await forwarding::until_peer_gone(socket_); }

  private:
    Socket socket_;
};

// An open SSH channel: its ordinary data stream; the end of data goes out as the channel's EOF.
class ChannelStream final : public ByteStream {
  public:
    explicit ChannelStream(std::unique_ptr<client::Channel> channel) : channel_(std::move(channel)) {}

    // The channel's ordinary data (its extended data is never passed on), all it held at once, read
    // into the stream's own buffer; what does not fit the caller's buffer is kept for the next reads.
    asio::awaitable<Result<std::size_t>> read(std::span<char> buffer) override {
        if (kept_.empty()) kept_ = co_await channel_->next_data(room_);
        const std::size_t n = std::min(buffer.size(), kept_.size());
        std::copy_n(kept_.data(), n, buffer.begin());
        kept_ = kept_.subspan(n);
        co_return n;
    }

    // Where the stream holds it: passed on without a copy of the copy's own.
    asio::awaitable<Result<std::span<const char>>> read_some(std::span<char>) override {
        std::span<const char> data = kept_.empty() ? co_await channel_->next_data(room_) : kept_;
        kept_ = {};
        co_return data;
    }

    // Written from the copy's own buffer, which it keeps until the write has ended.
    asio::awaitable<Status> write(std::span<const char> data) override {
        co_return co_await channel_->write_from(data);
    }

    asio::awaitable<Status> shutdown_write() override { co_return co_await channel_->send_eof(); }

  private:
    std::unique_ptr<client::Channel> channel_;
    client::DataBuffer room_;
    std::span<const char> kept_;  // in room_: read and not yet passed on
};

// What the two directions and the idle watcher share: the milliseconds since the copy started at
// the last read that brought bytes.
struct Activity {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> last_ms{0};

    std::uint64_t now_ms() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
    }
    void touch() { last_ms.store(now_ms(), std::memory_order_relaxed); }
    std::chrono::nanoseconds idle() const {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto last = std::chrono::milliseconds(last_ms.load(std::memory_order_relaxed));
        const auto idle = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - last);
        return idle.count() < 0 ? std::chrono::nanoseconds(0) : idle;
    }
};

asio::awaitable<bool> cancelled() {
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// One direction: read into its own buffer (or take what the source holds itself), write what came,
// and at the end of the source (or after any failure) shut the destination down. A direction dropped by the
// idle watcher stops where it stands, without a shutdown.
asio::awaitable<void> copy_one_way(ByteStream& from, ByteStream& to, Activity& activity) {
    std::vector<char> buffer(kCopyBufferFirstSize, 0);
    for (;;) {
        Result<std::span<const char>> got = co_await from.read_some(std::span<char>(buffer));
        if (co_await cancelled()) co_return;
        if (!got || got->empty()) break;
        activity.touch();
        Status written = co_await to.write(*got);
        if (co_await cancelled()) co_return;
        if (!written) break;
        if (got->data() == buffer.data() && got->size() == buffer.size() && buffer.size() < kCopyBufferSize)
            buffer.resize(std::min(buffer.size() * 2, kCopyBufferSize));
    }
    (void)co_await to.shutdown_write();
}

asio::awaitable<void> both_ways(ByteStream& first, ByteStream& second, Activity& activity) {
    auto there = copy_one_way(first, second, activity);
    auto back = copy_one_way(second, first, activity);
    co_await runtime::both_of(std::move(there), std::move(back));
}

// Ends once nothing was read for `limit`, checked once a second; never without a limit.
asio::awaitable<void> idle_watch(IdleLimit limit, const Activity& activity) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    if (!limit) {
        timer.expires_at(asio::steady_timer::time_point::max());
        co_await timer.async_wait(asio::use_awaitable);
        co_return;
    }
    for (;;) {
        timer.expires_after(std::chrono::seconds(1));
        co_await timer.async_wait(asio::use_awaitable);
        if (activity.idle() >= *limit) co_return;
    }
}

}  // namespace

asio::awaitable<void> copy_forwarded_stream(std::unique_ptr<ByteStream> first,
                                            std::unique_ptr<ByteStream> second, IdleLimit idle_timeout) {
    Activity activity;
    auto copy = both_ways(*first, *second, activity);
    auto watch = idle_watch(idle_timeout, activity);
    auto ended = co_await runtime::first_of(std::move(copy), std::move(watch));
    if (ended.index() == 1) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*idle_timeout).count();
        QLOG_INFO(kLogTarget, "Forwarded connection closed after {}s idle (ChannelTimeout)", seconds);
    }
}

std::unique_ptr<ByteStream> tcp_stream(asio::ip::tcp::socket socket) {
    // Each message of the channel goes out as it comes, not held back behind the previous one's
    // acknowledgement: what is forwarded is often interactive, and bulk data gains nothing from
    // waiting either. A socket that refuses the option only costs latency.
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    return std::make_unique<SocketStream<asio::ip::tcp::socket>>(std::move(socket));
}

std::unique_ptr<ByteStream> unix_stream(asio::local::stream_protocol::socket socket) {
    return std::make_unique<SocketStream<asio::local::stream_protocol::socket>>(std::move(socket));
}

std::unique_ptr<ByteStream> channel_stream(std::unique_ptr<client::Channel> channel) {
    return std::make_unique<ChannelStream>(std::move(channel));
}

}  // namespace quorv::ssh::forwarding
