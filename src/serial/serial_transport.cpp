#include "serial/serial_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/pty.hpp"
#include "runtime/deadline.hpp"
#include "serial/port.hpp"

namespace quorv::serial {

namespace asio = boost::asio;

void LineEnd::stop() {
    ended_.store(true);
    if (stopped_.exchange(true)) return;
    const char byte = 1;
    (void)!::write(wake_.get(), &byte, 1);
}

stream::OutputSink gated_sink(stream::OutputSink sink, std::shared_ptr<const LineEnd> end) {
    return [sink = std::move(sink), end = std::move(end)](std::string_view event, std::string_view text) {
        if (end->ended()) return ok_status();
        return sink(event, text);
    };
}

namespace {

class SerialTransport final : public stream::Transport {
  public:
    SerialTransport(asio::any_io_executor executor, platform::SerialLine line, platform::UniqueFd waiter,
                    platform::UniqueFd wake, std::shared_ptr<LineEnd> end,
                    std::shared_ptr<runtime::Channel<std::string>> data)
        : line_(std::move(line)),
          waiter_(executor, waiter.release()),
          wake_(executor, wake.release()),
          timer_(executor),
          end_(std::move(end)),
          data_(std::move(data)) {}

    asio::awaitable<Result<std::optional<stream::Chunk>>> read() override {
        for (;;) {
            if (stopped_) co_return ended();
            stream::Chunk chunk;
            chunk.bytes.resize(kReadBuffer);
            auto got = line_.read(chunk.bytes, std::chrono::milliseconds(0));
            if (!got) {
                end_->mark();
                co_return std::move(got).error();
            }
            if (got->kind == platform::SerialRead::Kind::end) co_return ended();
            if (got->kind == platform::SerialRead::Kind::data) {
                chunk.bytes.resize(got->bytes);
                co_return std::optional<stream::Chunk>(std::move(chunk));
            }
            co_await readable();
        }
    }

    bool tells_readable() const override { return true; }
    bool readable_now() override {
        if (stopped_) return true;
        pollfd ready[2] = {{line_.fd(), POLLIN, 0}, {wake_.native_handle(), POLLIN, 0}};
        // A failed poll says nothing: the read finds out.
        return ::poll(ready, 2, 0) != 0;
    }
    // Until the line has bytes (or its end), the stop came, or kReadLimit has passed; the stop is
    // kept.
    asio::awaitable<void> readable() override {
        if (stopped_) co_return;
        (void)co_await runtime::first_of(wait_line(), wait_limit());
    }

    asio::awaitable<Status> open(stream::TerminalSize) override { co_return ok_status(); }
    asio::awaitable<Status> write(std::vector<std::uint8_t> bytes) override {
        std::string copy(bytes.begin(), bytes.end());
        if (data_->try_send(std::move(copy)) != runtime::TrySend::sent)
            co_return serial_error(SerialErrorKind::Io, "Send failed: channel closed");
        co_return ok_status();
    }
    asio::awaitable<Status> resize(stream::TerminalSize) override { co_return ok_status(); }
    void shut() override { end_->stop(); }

  private:
    std::optional<stream::Chunk> ended() {
        end_->mark();
        return std::nullopt;
    }

    asio::awaitable<void> wait_line() {
        auto readable = waiter_.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
        auto stopping = wake_.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
        auto woken = co_await runtime::first_of(std::move(readable), std::move(stopping));
        if (woken.index() == 1) stopped_ = true;
    }

    // The line is looked at again after the old reader's read limit whatever the wait reports:
    // bytes the wait did not report are shown within it.
    asio::awaitable<void> wait_limit() {
        timer_.expires_after(kReadLimit);
        co_await timer_.async_wait(asio::use_awaitable);
    }

    platform::SerialLine line_;
    asio::posix::stream_descriptor waiter_;  // a second descriptor of the line, only waited on
    asio::posix::stream_descriptor wake_;
    asio::steady_timer timer_;
    std::shared_ptr<LineEnd> end_;
    std::shared_ptr<runtime::Channel<std::string>> data_;
    bool stopped_ = false;
};

}  // namespace

Result<SerialEnds> make_serial_transport(asio::any_io_executor executor, platform::SerialLine line,
                                         std::shared_ptr<runtime::Channel<std::string>> data) {
    const int waiter = ::fcntl(line.fd(), F_DUPFD_CLOEXEC, 0);
    if (waiter < 0) return make_error(Errc::io, std::strerror(errno));
    platform::UniqueFd waiter_fd(waiter);
    auto pipe = platform::make_wake_pipe();
    if (!pipe) return std::move(pipe).error();
    SerialEnds ends;
    ends.end = std::make_shared<LineEnd>(std::move(pipe->write_end));
    ends.transport =
        std::make_unique<SerialTransport>(std::move(executor), std::move(line), std::move(waiter_fd),
                                          std::move(pipe->read_end), ends.end, std::move(data));
    return ends;
}

}  // namespace quorv::serial
