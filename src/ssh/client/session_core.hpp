// One libssh session on Asio. Every libssh call of the session and of its channels runs on the
// session's strand. After key exchange one packet pump waits for the transport to become
// readable (or writable while libssh has output queued), lets libssh process what arrived and
// then wakes every operation that waits for progress; an operation that got "try again" from
// libssh waits for that wake-up and calls again with the same arguments.
#pragma once

#include <libssh/libssh.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/notify.hpp"
#include "ssh/base/callbacks.hpp"
#include "ssh/client/libssh_log.hpp"
#include "ssh/client/server_channels.hpp"

namespace quorv::ssh::client {

class SessionCore : public std::enable_shared_from_this<SessionCore> {
  public:
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;

    SessionCore(boost::asio::any_io_executor executor, ConnectionLogSink log, int verbosity);
    ~SessionCore();
    SessionCore(const SessionCore&) = delete;
    SessionCore& operator=(const SessionCore&) = delete;

    const Strand& strand() const { return strand_; }
    ssh_session session() const { return session_; }
    bool closed() const { return closed_.load(); }
    // Whether libssh's warning about a refused ping was logged already (it is logged once).
    std::atomic<bool>& ping_warned() { return ping_warned_; }
    const ConnectionLogSink& log_sink() const { return log_; }
    void log(LogLevel level, std::string_view line) const {
        if (log_) log_(level, line);
    }

    // Runs `f` with libssh's records going to this session's log. On the strand only.
    template <class F>
    decltype(auto) call(F&& f) const {
        LibsshScope scope(&log_, verbosity_, &repeated_records_);
        return std::forward<F>(f)();
    }

    // Bytes read from the transport so far (libssh counts them). On the strand only.
    std::uint64_t bytes_received() const { return transport_counter_.in_bytes; }

    // The transport libssh reads and writes; taken over (libssh closes it, and its number may
    // then belong to another connection at once: the core keeps only its own duplicate).
    void attach_fd(int fd);
    // The core's own descriptor of the transport (valid while the core lives).
    int fd() { return io_.native_handle(); }
    // Whether the transport is a TCP socket, which the pump asks to acknowledge at once after a
    // pass (TCP_QUICKACK; during a flood at most once a millisecond). Without that the kernel may
    // hold an acknowledgement up to 40 ms, and a server that keeps Nagle's algorithm on a
    // non-interactive session (OpenSSH does) holds a forwarded channel's first data behind it:
    // each tunnel connection's first bytes came 40-90 ms late. Pipes and socket pairs
    // (ProxyCommand, jump hosts) have no such setting.
    bool acknowledges_at_once() const { return quick_ack_; }

    // Waits until the transport is readable, or writable while libssh wants to write. Before the
    // pump runs (banner and key exchange) the connect loop waits with this.
    boost::asio::awaitable<void> wait_transport();
    // Before the pump runs (while a login question is open and nothing reads the transport):
    // true once the server has closed or reset the transport, false when cancelled. Reads
    // nothing; what the server sent meanwhile stays for libssh.
    boost::asio::awaitable<bool> until_transport_ended();
    // Waits until the pump has processed input or the session has ended.
    boost::asio::awaitable<void> wait_progress();
    // Sends what libssh has queued, waiting for the transport as needed; false once closed.
    boost::asio::awaitable<bool> flush();
    // Calls `f` until it answers something other than `again`; `failed` once the session has
    // ended while waiting.
    template <class F>
    boost::asio::awaitable<int> retry(F f, int again, int failed) {
        for (;;) {
            int rc = call(f);
            if (rc != again) co_return rc;
            if (closed()) co_return failed;
            if (!co_await flush()) co_return failed;
            co_await wait_progress();
        }
    }
    // The same, giving up once `deadline` has passed with `expired` (none: no deadline). What `f`
    // started stays with libssh: its caller decides what becomes of it.
    template <class F>
    boost::asio::awaitable<int> retry_until(F f, int again, int failed,
                                            std::optional<std::chrono::steady_clock::time_point> deadline,
                                            int expired) {
        if (!deadline) co_return co_await retry(std::move(f), again, failed);
        for (;;) {
            const std::uint64_t seen = progress_count();
            int rc = call(f);
            if (rc != again) co_return rc;
            if (closed()) co_return failed;
            if (std::chrono::steady_clock::now() >= *deadline) co_return expired;
            if (!co_await flush_and_wait(*deadline, seen)) co_return failed;
        }
    }
    // flush(), then a wait for progress after the `seen`-th wake-up (see progress_count), either
    // given up at `deadline` (what is left to send stays queued for the pump); false once the
    // session has ended.
    boost::asio::awaitable<bool> flush_and_wait(std::chrono::steady_clock::time_point deadline,
                                                std::uint64_t seen);
    // How many times waiters were woken so far: read before a libssh call, it lets a later wait
    // return at once when progress came meanwhile. On the strand only.
    std::uint64_t progress_count() const { return wakes_; }

    // Starts the packet pump (once, after key exchange). On the strand only.
    void start_pump();
    // Wakes every operation waiting for progress.
    void wake() {
        ++wakes_;
        progress_.notify_waiters();
    }
    // Sends what libssh queued outside the pump: a read queues the window adjustment that lets the
    // server send on, and with the server held nothing else would come to make the pump send it.
    // What cannot be sent at once is left to the pump, which then waits for the transport to
    // become writable too. On the strand, outside libssh's callbacks (the flush handles input).
    void send_queued();
    // Ends the transport; libssh's state is freed when the last holder goes. Any thread.
    void shut_down();

    // libssh keeps one global request of the session in flight (and would answer a second with
    // the first one's reply): global requests take turns here.
    runtime::AsyncMutex& global_requests() { return global_requests_; }

    // The packet pump stands still while this lock is held: a libssh call that may block (a
    // login through an agent, which libssh waits for without a limit) runs on the blocking pool
    // with the session to itself meanwhile. Held only around that call.
    runtime::AsyncMutex& pump_hold() { return pump_hold_; }

    // Why the connection was given up on this side (a server that stopped answering); none when it
    // ended otherwise. Any thread.
    void set_end_reason(std::string reason) {
        std::lock_guard lock(refused_mutex_);
        end_reason_ = std::move(reason);
    }
    std::optional<std::string> end_reason() const {
        std::lock_guard lock(refused_mutex_);
        return end_reason_;
    }

    // Server-opened channels that were refused, by type name (for the connection's own checks).
    void note_refused_channel(std::string type) {
        std::lock_guard lock(refused_mutex_);
        refused_channels_.push_back(std::move(type));
    }
    std::vector<std::string> refused_channels() const {
        std::lock_guard lock(refused_mutex_);
        return refused_channels_;
    }

    // Where server-opened channels go (none: refused). Any thread.
    void set_server_channels(std::shared_ptr<ServerChannelSink> sink) {
        std::lock_guard lock(refused_mutex_);
        server_channels_ = std::move(sink);
    }
    std::shared_ptr<ServerChannelSink> server_channels() const {
        std::lock_guard lock(refused_mutex_);
        return server_channels_;
    }

  private:
    static boost::asio::awaitable<void> pump(std::shared_ptr<SessionCore> self);
    // The pump's wait: the transport, or a note that libssh has queued output meanwhile.
    boost::asio::awaitable<void> wait_pump();
    boost::asio::awaitable<runtime::AsyncMutex::Guard> hold_pump();
    // wait_progress(), unless waiters were woken since the `seen`-th wake-up.
    boost::asio::awaitable<void> wait_progress_after(std::uint64_t seen);
    void mark_closed();

    Strand strand_;
    ConnectionLogSink log_;
    int verbosity_;
    ssh_session session_ = nullptr;
    ssh_counter_struct transport_counter_{};
    ssh_event event_ = nullptr;
    bool quick_ack_ = false;
    // When the pump last asked for quick acknowledgements.
    std::chrono::steady_clock::time_point quick_ack_at_{};
    boost::asio::posix::stream_descriptor io_;
    // Wakes the waiters for progress. Not a timer: a wait on one (re)arms the loop's timer
    // descriptor, a system call per wait for output.
    runtime::Notify progress_;
    std::uint64_t wakes_ = 0;
    // Ends the pump's wait for the transport to become readable (see send_queued).
    boost::asio::cancellation_signal queued_output_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> ping_warned_{false};
    mutable RepeatedRecords repeated_records_;  // libssh's per-packet warnings, paced
    bool pumping_ = false;
    runtime::AsyncMutex global_requests_;
    runtime::AsyncMutex pump_hold_;
    mutable std::mutex refused_mutex_;
    std::vector<std::string> refused_channels_;
    std::optional<std::string> end_reason_;
    std::shared_ptr<ServerChannelSink> server_channels_;
};

}  // namespace quorv::ssh::client
