#include "ssh/client/session_core.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorv::ssh::client {

namespace asio = boost::asio;

namespace {
constexpr int kPollsPerPass = 64;
// libssh reads the transport this much at a time: a read that brought less found it empty.
constexpr std::uint64_t kTransportReadBytes = 4096;
// A flood: at least this much read within one gauge period. The pump then lets a moment pass
// before it waits for the transport again, so that a pass reads what came meanwhile at once
// rather than each small packet with a pass (a wait, a poll, a read, waking the reader) of its
// own. Typing, a prompt, and a request answered now and then never come near it.
constexpr std::uint64_t kFloodBytes = 32 * 1024;
constexpr auto kFloodGauge = std::chrono::milliseconds(1);
constexpr auto kFloodGather = std::chrono::microseconds(60);
// A flood whose last pass brought less than this (a terminal's output, which sshd sends in packets
// of a few kilobytes) waits longer before the next: each pass then reads several of those packets at
// once rather than one or two, and wakes the reader once for them. A bulk transfer's passes bring
// more, and keep the short pause: a longer one held the channel's data back (tunnel downloads fell
// to 0.6x of `ssh -N -L` with 150 microseconds for every pass).
constexpr std::uint64_t kSmallPassBytes = 16 * 1024;
constexpr auto kSmallFloodGather = std::chrono::microseconds(150);
// During a flood the pump passes come every few dozen microseconds; quick-ack mode, once asked
// for, lasts until the connection looks interactive again, so asking again this often is enough
// to keep it (and a pass after a quiet spell always asks).
constexpr auto kQuickAckEvery = std::chrono::milliseconds(1);

bool is_tcp_socket(int fd) {
    int protocol = 0;
    socklen_t length = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
}

// Quick-ack mode ends by itself after a while, so the pump asks for it again; a refusal changes
// nothing but the acknowledgements' timing.
void acknowledge_at_once(int fd) {
    int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}
}  // namespace

SessionCore::SessionCore(asio::any_io_executor executor, ConnectionLogSink log, int verbosity)
    : strand_(asio::make_strand(executor)),
      log_(std::move(log)),
      verbosity_(clamp_libssh_verbosity(verbosity)),
      io_(strand_) {
    session_ = call([] { return ssh_new(); });
    if (session_ != nullptr) call([&] { ssh_set_counters(session_, &transport_counter_, nullptr); });
}

SessionCore::~SessionCore() {
    if (auto held = repeated_records_.held_line()) log(held->first, held->second);
    boost::system::error_code ignored;
    if (io_.is_open()) io_.close(ignored);
    call([&] {
        if (event_ != nullptr) {
            ssh_event_remove_session(event_, session_);
            ssh_event_free(event_);
        }
        if (session_ != nullptr) {
            if (ssh_is_connected(session_)) ssh_silent_disconnect(session_);
            ssh_free(session_);
        }
        return 0;
    });
}

void SessionCore::attach_fd(int fd) {
    quick_ack_ = is_tcp_socket(fd);
    // Asio watches its own descriptor of the same socket; libssh owns and closes `fd`. Everything
    // the core does to the socket itself goes through that duplicate: once libssh has closed `fd`
    // (a failed key exchange closes it at once), the next connection may be given the same number.
    io_.assign(::dup(fd));
}

asio::awaitable<void> SessionCore::wait_transport() {
    bool wants_write = call([&] { return (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0; });
    if (wants_write) {
        auto readable = io_.async_wait(asio::posix::stream_descriptor::wait_read, runtime::kUseTuple);
        auto writable = io_.async_wait(asio::posix::stream_descriptor::wait_write, runtime::kUseTuple);
        co_await runtime::first_of(std::move(readable), std::move(writable));
    } else {
        co_await io_.async_wait(asio::posix::stream_descriptor::wait_read, runtime::kUseTuple);
    }
}

namespace {

// The other end has closed its sending side, reset the connection, or (a pipe) gone.
bool transport_hung_up(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

constexpr auto kHangUpLook = std::chrono::milliseconds(250);

}  // namespace

asio::awaitable<bool> SessionCore::until_transport_ended() {
    auto [ec] = co_await io_.async_wait(asio::posix::stream_descriptor::wait_read, runtime::kUseTuple);
    if (ec) co_return false;
    // Readable: the end itself, or bytes that wait for libssh (then the end is looked for four
    // times a second, as the descriptor stays readable).
    asio::steady_timer pause(strand_);
    while (!transport_hung_up(io_.native_handle())) {
        pause.expires_after(kHangUpLook);
        auto [waited] = co_await pause.async_wait(runtime::kUseTuple);
        if (waited) co_return false;
    }
    co_return true;
}

asio::awaitable<runtime::AsyncMutex::Guard> SessionCore::hold_pump() {
    if (auto free = pump_hold_.try_lock()) co_return std::move(*free);
    co_return co_await pump_hold_.lock();
}

asio::awaitable<void> SessionCore::wait_pump() {
    bool wants_write = false;
    {
        auto hold = co_await hold_pump();
        if (closed()) co_return;
        auto pending = [&] {
            return call([&] { return (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0; });
        };
        // libssh asks for writability after every write until a poll reports it, whether output
        // is left or not. What is queued (mostly a window adjustment, which the socket takes at
        // once) is sent now; only output still queued then makes the wait include writability:
        // a writable socket ends that wait at once, and a pass with nothing to read is wasted.
        if (pending()) {
            const ssh_counter_struct before = transport_counter_;
            const int flushed = call([&] { return ssh_blocking_flush(session_, 0); });
            if (flushed == SSH_ERROR) {
                mark_closed();
                co_return;
            }
            // What the flush sent, or input it handled, may be what others wait for.
            if (transport_counter_.in_bytes != before.in_bytes ||
                transport_counter_.out_bytes != before.out_bytes)
                wake();
            wants_write = flushed == SSH_AGAIN;
        }
    }
    if (wants_write) {
        auto readable = io_.async_wait(asio::posix::stream_descriptor::wait_read, runtime::kUseTuple);
        auto writable = io_.async_wait(asio::posix::stream_descriptor::wait_write, runtime::kUseTuple);
        co_await runtime::first_of(std::move(readable), std::move(writable));
    } else {
        // A window adjustment queued by a read after this wait began would otherwise wait for the
        // server's next packet, which that very adjustment holds back: send_queued ends the wait.
        // One wait of the descriptor's own, not a race of two: this runs once per burst of input.
        co_await io_.async_wait(asio::posix::stream_descriptor::wait_read,
                                asio::bind_cancellation_slot(queued_output_.slot(), runtime::kUseTuple));
    }
}

void SessionCore::send_queued() {
    if (!pumping_ || closed()) return;
    auto pending = [&] {
        return call([&] { return (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0; });
    };
    if (!pending()) return;
    if (call([&] { return ssh_blocking_flush(session_, 0); }) == SSH_ERROR) {
        mark_closed();
        return;
    }
    // The flush may have handled input that others wait for.
    wake();
    if (pending()) queued_output_.emit(asio::cancellation_type::all);
}

asio::awaitable<void> SessionCore::wait_progress() {
    if (closed()) co_return;
    if (!pumping_) {
        co_await wait_transport();
        co_return;
    }
    (void)co_await progress_.notified_unless_cancelled();
}

asio::awaitable<bool> SessionCore::flush() {
    for (;;) {
        if (closed()) co_return false;
        int rc = call([&] { return ssh_blocking_flush(session_, 0); });
        if (rc == SSH_OK) co_return true;
        if (rc != SSH_AGAIN) {
            mark_closed();
            co_return false;
        }
        auto [ec] = co_await io_.async_wait(asio::posix::stream_descriptor::wait_write, runtime::kUseTuple);
        if (ec) co_return false;
    }
}

asio::awaitable<void> SessionCore::wait_progress_after(std::uint64_t seen) {
    // The check and the wait's start run in one go: a wake-up cannot fall between them.
    if (wakes_ != seen) co_return;
    co_await wait_progress();
}

asio::awaitable<bool> SessionCore::flush_and_wait(std::chrono::steady_clock::time_point deadline,
                                                  std::uint64_t seen) {
    asio::steady_timer expiry(strand_, deadline);
    auto flushing = flush();
    auto expired = expiry.async_wait(runtime::kUseTuple);
    auto flushed = co_await runtime::first_of(std::move(flushing), std::move(expired));
    if (flushed.index() == 1) co_return !closed();
    if (!std::get<0>(flushed)) co_return false;
    auto progress = wait_progress_after(seen);
    auto expired_after = expiry.async_wait(runtime::kUseTuple);
    co_await runtime::first_of(std::move(progress), std::move(expired_after));
    co_return !closed();
}

void SessionCore::start_pump() {
    if (pumping_) return;
    pumping_ = true;
    event_ = call([] { return ssh_event_new(); });
    call([&] { return ssh_event_add_session(event_, session_); });
    asio::co_spawn(strand_, pump(shared_from_this()), asio::detached);
}

asio::awaitable<void> SessionCore::pump(std::shared_ptr<SessionCore> self) {
    asio::steady_timer gather(self->strand_);
    bool flood = false;
    auto gauge_start = std::chrono::steady_clock::now();
    std::uint64_t gauge_bytes = self->bytes_received();
    // During a flood the pass after the pause polls before it waits: the transport has nearly always
    // received more by then, and a wait would re-register the descriptor with the reactor and go
    // through the loop's own poll only to be told so. When nothing came, the pump waits at once.
    bool wait_at_once = false;
    std::uint64_t last_pass_bytes = 0;
    while (!self->closed()) {
        const bool look = flood && !wait_at_once;
        wait_at_once = false;
        if (look) {
            gather.expires_after(last_pass_bytes < kSmallPassBytes ? kSmallFloodGather : kFloodGather);
            co_await gather.async_wait(runtime::kUseTuple);
        } else {
            co_await self->wait_pump();
        }
        if (self->closed()) break;
        auto hold = co_await self->hold_pump();
        if (self->closed()) break;
        // libssh reads at most 4 KiB of the transport per poll: a pass goes on while more is already
        // there (up to a budget), so a burst wakes the waiters once rather than once per 4 KiB. A
        // poll whose read brought less than that found the transport empty: asking again would
        // only be told so.
        std::uint64_t before = self->bytes_received();
        const std::uint64_t pass_start = before;
        const std::uint64_t sent_before = self->transport_counter_.out_bytes;
        int rc = self->call([&] { return ssh_event_dopoll(self->event_, 0); });
        if (look && rc == SSH_AGAIN && self->bytes_received() == before &&
            self->transport_counter_.out_bytes == sent_before) {
            wait_at_once = true;
            continue;
        }
        for (int polls = 1; rc == SSH_OK && polls < kPollsPerPass; ++polls) {
            const std::uint64_t read = self->bytes_received() - before;
            if (read > 0 && read < kTransportReadBytes) break;
            if (!self->call([&] { return ssh_is_connected(self->session_) != 0; })) break;
            before = self->bytes_received();
            const int more = self->call([&] { return ssh_event_dopoll(self->event_, 0); });
            if (more == SSH_AGAIN) break;  // nothing more for now
            rc = more;
        }
        last_pass_bytes = self->bytes_received() - pass_start;
        const auto now = std::chrono::steady_clock::now();
        if (now - gauge_start >= kFloodGauge) {
            // Only a period that just ended counts: after a quiet spell the next pass is at once.
            flood =
                now - gauge_start < 2 * kFloodGauge && self->bytes_received() - gauge_bytes >= kFloodBytes;
            gauge_start = now;
            gauge_bytes = self->bytes_received();
        }
        if (self->quick_ack_) {
            if (now - self->quick_ack_at_ >= kQuickAckEvery) {
                acknowledge_at_once(self->io_.native_handle());
                self->quick_ack_at_ = now;
            }
        }
        bool connected = self->call([&] { return ssh_is_connected(self->session_) != 0; });
        if (rc == SSH_ERROR || !connected) {
            self->log(LogLevel::debug, "The SSH session ended");
            self->mark_closed();
            break;
        }
        self->wake();
    }
    self->wake();
}

void SessionCore::mark_closed() {
    closed_.store(true);
    wake();
}

void SessionCore::shut_down() {
    if (closed_.exchange(true)) return;
    try {
        asio::post(strand_, [self = shared_from_this()] {
            if (self->io_.is_open()) ::shutdown(self->io_.native_handle(), SHUT_RDWR);
            boost::system::error_code ignored;
            self->io_.cancel(ignored);
            self->wake();
        });
    } catch (...) {
        // The runtime is gone: the session ends with the core.
    }
}

}  // namespace quorv::ssh::client
