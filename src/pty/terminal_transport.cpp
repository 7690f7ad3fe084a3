#include "pty/terminal_transport.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"
#include "runtime/notify.hpp"

namespace quorv::pty {

namespace asio = boost::asio;

void StopSignal::raise() {
    if (raised_.exchange(true)) return;
    const char byte = 1;
    (void)!::write(write_end_.get(), &byte, 1);
    if (also_) also_();
}

namespace {

// What the reader thread and the transport share: the chunks read and not yet taken, and how the
// output ended.
struct ReadAhead {
    std::mutex mutex;
    std::condition_variable room;  // the reader waits here while kReadAheadBytes wait
    std::deque<stream::Chunk> chunks;
    std::size_t bytes = 0;
    bool ended = false;  // the end of the output was read (after the chunks)
    std::optional<std::string> failure;
    bool stopped = false;
    runtime::Notify ready;  // something came: a chunk, the end, a failure or the stop

    // Whether a read would not wait now. With the mutex held.
    bool has_news() const { return stopped || !chunks.empty() || ended || failure; }
};

// What the terminal has now, read after read, up to kChunkBytes; `failure` is 0 when the chunk is
// full, else why the reads stopped (EAGAIN when there was no more for now; EIO for the end).
stream::Chunk read_what_is_there(int master, int& failure) {
    stream::Chunk chunk;
    chunk.bytes.resize(kChunkBytes);
    std::size_t got = 0;
    failure = 0;
    while (got + kReadBytes <= chunk.bytes.size()) {
        const ssize_t n = ::read(master, chunk.bytes.data() + got, kReadBytes);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // 0, or EIO once the slave side has gone: the end of the output.
        failure = n == 0 ? EIO : errno;
        if (failure == EINTR) continue;
        break;
    }
    chunk.bytes.resize(got);
    return chunk;
}

void read_until_stopped(int master, int stop, ReadAhead& ahead, const std::string& name) {
    set_thread_name(name);
    logging::prepare_thread_for_faults();
    // The terminal had nothing more at the last read: the next one waits for output first. While
    // it has more, a stop is seen through `stopped`, which the stop signal sets before it returns.
    bool drained = true;
    for (;;) {
        {
            std::unique_lock lock(ahead.mutex);
            ahead.room.wait(lock, [&ahead] { return ahead.stopped || ahead.bytes < kReadAheadBytes; });
            if (ahead.stopped) return;
        }
        if (drained) {
            pollfd ready[2] = {{master, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                std::lock_guard lock(ahead.mutex);
                ahead.failure = std::strerror(errno);
                ahead.ready.notify_one();
                return;
            }
            if (ready[1].revents != 0) {
                std::lock_guard lock(ahead.mutex);
                ahead.stopped = true;
                ahead.ready.notify_one();
                return;
            }
        }
        // One batch: chunk after chunk while the terminal has output, up to kBatchBytes or the
        // room left, handed to the pump with one wake-up.
        std::size_t batch = 0;
        for (;;) {
            int failure = 0;
            stream::Chunk chunk = read_what_is_there(master, failure);
            std::lock_guard lock(ahead.mutex);
            batch += chunk.bytes.size();
            if (!chunk.bytes.empty()) {
                ahead.bytes += chunk.bytes.size();
                ahead.chunks.push_back(std::move(chunk));
            }
            const bool more = failure == 0 || failure == EAGAIN || failure == EWOULDBLOCK;
            if (failure == EIO) {
                ahead.ended = true;
            } else if (!more) {
                ahead.failure = std::strerror(failure);
            }
            drained = failure != 0;
            if (drained || ahead.stopped || batch >= kBatchBytes || ahead.bytes >= kReadAheadBytes) {
                ahead.ready.notify_one();
                if (!more) return;
                break;
            }
        }
    }
}

class TerminalTransport final : public stream::Transport {
  public:
    // Throws std::system_error when the thread cannot be started.
    TerminalTransport(platform::UniqueFd master, platform::UniqueFd stop, std::shared_ptr<StopSignal> signal,
                      std::shared_ptr<ReadAhead> ahead, std::string name)
        : master_(std::move(master)),
          stop_(std::move(stop)),
          signal_(std::move(signal)),
          ahead_(std::move(ahead)) {
        reader_ = std::thread([master = master_.get(), stop = stop_.get(), ahead = ahead_,
                               name = std::move(name)] { read_until_stopped(master, stop, *ahead, name); });
    }
    ~TerminalTransport() override {
        signal_->raise();
        reader_.join();
    }
    TerminalTransport(const TerminalTransport&) = delete;
    TerminalTransport& operator=(const TerminalTransport&) = delete;

    asio::awaitable<Result<std::optional<stream::Chunk>>> read() override {
        for (;;) {
            {
                std::lock_guard lock(ahead_->mutex);
                // Once stopped, nothing more: what was read ahead is left.
                if (ahead_->stopped) co_return std::optional<stream::Chunk>{};
                if (!ahead_->chunks.empty()) {
                    stream::Chunk chunk = std::move(ahead_->chunks.front());
                    ahead_->chunks.pop_front();
                    ahead_->bytes -= chunk.bytes.size();
                    ahead_->room.notify_one();
                    co_return std::optional<stream::Chunk>(std::move(chunk));
                }
                if (ahead_->failure) co_return make_error(Errc::io, *ahead_->failure);
                if (ahead_->ended) co_return std::optional<stream::Chunk>{};
            }
            co_await readable();
        }
    }

    bool tells_readable() const override { return true; }
    bool readable_now() override {
        std::lock_guard lock(ahead_->mutex);
        return ahead_->has_news();
    }
    // Until the terminal has output (or its end) or the stop was raised; the stop is kept.
    asio::awaitable<void> readable() override {
        // The notification keeps one permit, so news between the test and the wait is not lost.
        while (!readable_now()) co_await ahead_->ready.notified();
    }

    asio::awaitable<Status> open(stream::TerminalSize) override { co_return ok_status(); }
    asio::awaitable<Status> write(std::vector<std::uint8_t>) override {
        co_return make_error("The terminal's input goes to its program, not to its reader.");
    }
    asio::awaitable<Status> resize(stream::TerminalSize) override {
        co_return make_error("The terminal's size is set on its program, not on its reader.");
    }
    void shut() override { signal_->raise(); }

  private:
    platform::UniqueFd master_;
    platform::UniqueFd stop_;
    std::shared_ptr<StopSignal> signal_;
    std::shared_ptr<ReadAhead> ahead_;
    std::thread reader_;  // last: it reads the members above
};

}  // namespace

Result<ReaderEnds> make_terminal_transport(platform::UniqueFd master, std::string thread_name) {
    auto pipe = platform::make_wake_pipe();
    if (!pipe) return make_error(Errc::io, "Failed to clone PTY reader: " + pipe.message());
    auto ahead = std::make_shared<ReadAhead>();
    ReaderEnds ends;
    // The stop also reaches a reader that waits for room, and a pump that waits for news.
    ends.stop = std::make_shared<StopSignal>(std::move(pipe->write_end), [ahead] {
        std::lock_guard lock(ahead->mutex);
        ahead->stopped = true;
        ahead->room.notify_all();
        ahead->ready.notify_one();
    });
    try {
        ends.transport =
            std::make_unique<TerminalTransport>(std::move(master), std::move(pipe->read_end), ends.stop,
                                                std::move(ahead), std::move(thread_name));
    } catch (const std::system_error& e) {
        return make_error(Errc::io, std::string("Failed to spawn reader thread: ") + e.what());
    }
    return ends;
}

}  // namespace quorv::pty
