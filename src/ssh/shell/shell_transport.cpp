#include "ssh/shell/shell_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <tuple>
#include <utility>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "ssh/shell/log_target.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

ShellTransport::ShellTransport(const asio::any_io_executor& executor, std::unique_ptr<ShellChannel> channel,
                               std::string connection_id)
    : channel_(std::move(channel)), connection_id_(std::move(connection_id)), drain_(executor) {
    channel_stops_ = channel_->stop_waits_on(&shut_);
}

asio::awaitable<Status> ShellTransport::open(stream::TerminalSize /*size*/) {
    // The session start opened the channel, its terminal and its shell.
    co_return ok_status();
}

asio::awaitable<Status> ShellTransport::write(std::vector<std::uint8_t> bytes) {
    std::string data(bytes.begin(), bytes.end());
    co_return co_await channel_->write(std::move(data));
}

asio::awaitable<Status> ShellTransport::resize(stream::TerminalSize size) {
    co_return co_await channel_->change_window_size(size.cols, size.rows);
}

void ShellTransport::shut() {
    if (shut_.exchange(true)) return;
    shut_signal_.notify_one();
    if (channel_stops_) channel_->stop_waits();
}

bool ShellTransport::readable_now() {
    if (has_answer()) return true;
    if (auto message = channel_->try_message(kMaxPieceBytes)) stash_ = std::move(message);
    return has_answer();
}

asio::awaitable<bool> ShellTransport::wait_message() {
    if (has_answer()) co_return true;
    auto message = co_await channel_->next_message(kMaxPieceBytes);
    if (!message) co_return false;
    stash_ = std::move(message);
    co_return true;
}

asio::awaitable<bool> ShellTransport::wait_drained() {
    if (!exit_status_) co_return false;
    auto waited = co_await drain_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(waited)) co_return false;
    note_drained();
    co_return true;
}

void ShellTransport::note_drained() {
    ended_ = true;
}

asio::awaitable<bool> ShellTransport::wait_any() {
    while (!has_answer()) {
        if (channel_stops_ && !exit_status_) {
            // The channel's wait ends at shut() by itself: one wait for each burst of output.
            (void)co_await wait_message();
        } else {
            co_await wait_raced();
        }
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return false;
    }
    co_return true;
}

asio::awaitable<void> ShellTransport::wait_raced() {
    // Named: a temporary in the co_await expression is destroyed twice by this compiler.
    auto message = wait_message();
    auto shut = shut_signal_.notified_unless_cancelled();
    if (exit_status_) {
        auto drained = wait_drained();
        auto either = runtime::first_of(std::move(message), std::move(drained));
        auto woken = runtime::first_of(std::move(either), std::move(shut));
        (void)co_await std::move(woken);
    } else {
        auto woken = runtime::first_of(std::move(message), std::move(shut));
        (void)co_await std::move(woken);
    }
}

asio::awaitable<void> ShellTransport::readable() {
    // Cancelled, it ends without an exception: the pump races it with the page's acknowledgement
    // for every acknowledgement that comes while output is gathered, and the loser is cancelled.
    if (readable_now()) co_return;
    (void)co_await wait_any();
}

asio::awaitable<Result<std::optional<stream::Chunk>>> ShellTransport::read() {
    using Read = Result<std::optional<stream::Chunk>>;
    if (exit_status_ && !ended_ && drain_.expiry() <= std::chrono::steady_clock::now()) note_drained();
    if (!readable_now() && !co_await wait_any())
        throw boost::system::system_error(asio::error::operation_aborted);
    if (shut_.load() || !stash_) co_return Read(std::nullopt);
    client::ChannelMessage message = std::move(*stash_);
    stash_.reset();
    co_return Read(take(std::move(message)));
}

std::optional<stream::Chunk> ShellTransport::take(client::ChannelMessage message) {
    using Kind = client::ChannelMessage::Kind;
    const auto chunk = [&message](std::size_t lane) {
        // From the bytes as bytes: one copy of the whole piece, not one conversion per character.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.bytes.data());
        return stream::Chunk{std::vector<std::uint8_t>(bytes, bytes + message.bytes.size()), lane};
    };
    switch (message.kind) {
        case Kind::Data:
            return chunk(kDataLane);
        case Kind::ExtendedData:
            return chunk(kExtendedLane);
        case Kind::Eof:
            QLOG_INFO(kLogTarget, "SSH '{}' received EOF", connection_id_);
            break;
        case Kind::ExitStatus:
            QLOG_INFO(kLogTarget, "SSH '{}' exited with status {}", connection_id_, message.exit_status);
            // The number goes out at the end, after the output that is still on its way.
            exit_status_ = message.exit_status;
            drain_.expires_after(kExitDrain);
            return stream::Chunk{};
        case Kind::ExitSignal:
            QLOG_INFO(kLogTarget, "SSH '{}' was ended by signal {}", connection_id_, message.bytes);
            return stream::Chunk{};
        case Kind::Gone:
            QLOG_INFO(kLogTarget, "SSH '{}' channel closed", connection_id_);
            end_reason_ = channel_->connection_end_reason();
            break;
    }
    ended_ = true;
    return std::nullopt;
}

}  // namespace quorv::ssh::shell
