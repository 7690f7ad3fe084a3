#include "pty/terminal_transport.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>

#include "runtime/deadline.hpp"

namespace quorv::pty {

namespace asio = boost::asio;

void StopSignal::raise() {
    if (raised_.exchange(true)) return;
    const char byte = 1;
    (void)!::write(write_end_.get(), &byte, 1);
}

namespace {

class TerminalTransport final : public stream::Transport {
  public:
    TerminalTransport(asio::any_io_executor executor, platform::UniqueFd master, platform::UniqueFd stop,
                      std::shared_ptr<StopSignal> signal)
        : master_(executor, master.release()), stop_(executor, stop.release()), signal_(std::move(signal)) {}

    asio::awaitable<Result<std::optional<stream::Chunk>>> read() override {
        for (;;) {
            if (stopped_) co_return std::optional<stream::Chunk>{};
            stream::Chunk chunk;
            chunk.bytes.resize(kReadBytes);
            const ssize_t n = ::read(master_.native_handle(), chunk.bytes.data(), chunk.bytes.size());
            if (n > 0) {
                chunk.bytes.resize(static_cast<std::size_t>(n));
                co_return std::optional<stream::Chunk>(std::move(chunk));
            }
            // 0, or EIO once the slave side has gone: the end of the output.
            if (n == 0 || errno == EIO) co_return std::optional<stream::Chunk>{};
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) co_return make_error(Errc::io, std::strerror(errno));
            co_await readable();
        }
    }

    bool tells_readable() const override { return true; }
    bool readable_now() override {
        if (stopped_) return true;
        pollfd ready[2] = {{master_.native_handle(), POLLIN, 0}, {stop_.native_handle(), POLLIN, 0}};
        // A failed poll says nothing: the read finds out.
        return ::poll(ready, 2, 0) != 0;
    }
    // Until the terminal has output (or its end) or the stop was raised; the stop is kept.
    asio::awaitable<void> readable() override {
        if (stopped_) co_return;
        auto readable = master_.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
        auto stopping = stop_.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
        auto woken = co_await runtime::first_of(std::move(readable), std::move(stopping));
        if (woken.index() == 1) stopped_ = true;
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
    asio::posix::stream_descriptor master_;
    asio::posix::stream_descriptor stop_;
    std::shared_ptr<StopSignal> signal_;
    bool stopped_ = false;
};

}  // namespace

Result<ReaderEnds> make_terminal_transport(asio::any_io_executor executor, platform::UniqueFd master) {
    auto pipe = platform::make_wake_pipe();
    if (!pipe) return std::move(pipe).error();
    ReaderEnds ends;
    ends.stop = std::make_shared<StopSignal>(std::move(pipe->write_end));
    ends.transport = std::make_unique<TerminalTransport>(std::move(executor), std::move(master),
                                                         std::move(pipe->read_end), ends.stop);
    return ends;
}

}  // namespace quorv::pty
