/*
 * Runs one remote command on a channel of its own and turns the channel's messages into pieces of
 * output, input calls and a final verdict. Opening, the exec request and the wrapping in a stream
 * happen in that order, so a caller only gets a stream whose command was accepted. Reading alone
 * records the end of output, the exit status, a signal and the loss of the channel; the verdict is
 * worked out from these, so it means something only after reading has reached the end.
 */
#include "ssh/client/exec_stream.hpp"

#include "ssh/base/error.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/client_errors.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;
using Kind = ChannelMessage::Kind;

// Whole seconds only, cut rather than rounded: a wait of 1500 ms reads as "1 seconds".
std::string exec_stream_stall_text(std::chrono::steady_clock::duration wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return "The remote command sent nothing for " + std::to_string(seconds) + " seconds.";
}

asio::awaitable<Result<std::unique_ptr<ExecStream>>> ExecStream::start(
    std::shared_ptr<SharedConnection> handle, std::string command) {
    if (!handle) co_return SshError::channel_error("the connection is closed").to_error();
    std::unique_ptr<Channel> channel;
    {
        // The guard lives to the end of this block, so the exec request below runs without the
        // connection's lock.
        auto guard = co_await handle->lock.lock();
        auto client = std::dynamic_pointer_cast<Client>(handle->connection);
        if (!client) co_return SshError::channel_error("the connection is not an SSH session").to_error();
        auto opened = co_await client->open_session();
        if (!opened) co_return channel_failure(std::move(opened).error());
        channel = std::move(*opened);
    }
    auto st = co_await channel->request_exec(std::move(command));
    if (!st) co_return channel_failure(std::move(st).error());
    co_return std::make_unique<ExecStream>(std::move(channel));
}

ExecStream::ExecStream(std::unique_ptr<Channel> channel) : channel_(std::move(channel)) {
    if (channel_) channel_->end_command_on_release();
}

ExecStream::~ExecStream() = default;

asio::awaitable<Status> ExecStream::write(std::string data) {
    // Set by a read that met the channel's end or by close(), so a write fails here without
    // touching the channel.
    if (gone_) co_return SshError::channel_error("the channel is closed").to_error();
    auto st = co_await channel_->write(std::move(data));
    if (!st) co_return channel_failure(std::move(st).error());
    co_return ok_status();
}

asio::awaitable<Status> ExecStream::finish_input() {
    if (gone_) co_return SshError::channel_error("the channel is closed").to_error();
    auto st = co_await channel_->send_eof();
    if (!st) co_return channel_failure(std::move(st).error());
    co_return ok_status();
}

asio::awaitable<Result<StreamPiece>> ExecStream::read(std::chrono::steady_clock::duration wait,
                                                      std::size_t max_bytes) {
    // Eof and exit status may come in either order. After data, Eof and status 3, the first read
    // gives the data and the second takes both messages and gives End. With a signal in place of a
    // status, the loop goes on until Gone. Each message taken in passing starts `wait` afresh.
    while (!gone_ && !finished()) {
        auto message = co_await channel_->next_message(wait, max_bytes);
        if (!message) co_return make_error(Errc::timeout, exec_stream_stall_text(wait));
        switch (message->kind) {
            case Kind::Data:
                co_return StreamPiece{StreamPiece::Kind::Output, std::move(message->bytes)};
            case Kind::ExtendedData:
                co_return StreamPiece{StreamPiece::Kind::ErrorOutput, std::move(message->bytes)};
            case Kind::Eof:
                eof_ = true;
                break;
            case Kind::ExitStatus:
                exit_status_ = static_cast<std::int32_t>(message->exit_status);
                break;
            case Kind::ExitSignal:
                exit_signal_ = std::move(message->bytes);
                break;
            case Kind::Gone:
                gone_ = true;
                connection_closed_ = channel_->connection_closed();
                break;
        }
    }
    co_return StreamPiece{};
}

Status ExecStream::ending() const {
    // The status wins over a signal, and success here doesn't prove that Eof came; finished()
    // does.
    if (exit_status_) return ok_status();
    if (exit_signal_) return exec_signal_error(*exit_signal_);
    return make_error(exec_cut_text(connection_closed_));
}

asio::awaitable<void> ExecStream::close() {
    // Set before the suspension, so a read started while the channel is closing gives End at once.
    gone_ = true;
    co_await channel_->close();
}

}  // namespace quorv::ssh::client
