// The byte side of an SSH terminal as a stream transport: the session channel's output (data on
// lane 0, extended data on lane 1), typed bytes, window changes, and the end of the output. The
// channel is already open with its terminal when the transport is made, so open() only says so.
//
// The output ends at the channel's EOF, when the channel is gone (its connection's end reason, if
// this side gave the connection up, is kept for the terminal), or kExitDrain after the exit
// status: sshd reports a command's end as soon as it reaps it and may read the last of its pipe or
// terminal afterwards, so what still comes in that time is output too, but background jobs that
// keep the channel open do not keep the session. The exit status itself is no output: its read
// gives an empty chunk and the number is kept for the session's exit event.
//
// Looking for output without taking it (readable_now(), readable()) puts the next message aside
// for read(); a wait that is cancelled takes nothing. Run it on the session's strand (the
// channel looks at what has arrived only there); shut() may come from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notify.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::ssh::shell {

// The most bytes one channel message carries (one piece of output).
inline constexpr std::size_t kMaxPieceBytes = 64u * 1024u;
// How long output after the exit status is still read.
inline constexpr std::chrono::milliseconds kExitDrain{250};

inline constexpr std::size_t kDataLane = 0;
inline constexpr std::size_t kExtendedLane = 1;

class ShellTransport final : public stream::Transport {
  public:
    // `connection_id` names the session in the log lines.
    ShellTransport(const boost::asio::any_io_executor& executor, std::unique_ptr<ShellChannel> channel,
                   std::string connection_id);

    boost::asio::awaitable<Status> open(stream::TerminalSize size) override;
    boost::asio::awaitable<Status> write(std::vector<std::uint8_t> bytes) override;
    boost::asio::awaitable<Status> resize(stream::TerminalSize size) override;
    void shut() override;

    boost::asio::awaitable<Result<std::optional<stream::Chunk>>> read() override;
    bool tells_readable() const override { return true; }
    bool readable_now() override;
    boost::asio::awaitable<void> readable() override;

    // Once the exit status has come: returns when its drain time is over (the output has then
    // ended); false when the wait was cancelled.
    boost::asio::awaitable<bool> wait_drained();

    // The exit status the server reported; none before it (or when it never did).
    std::optional<std::uint32_t> exit_status() const { return exit_status_; }
    // The connection's end reason, when the output ended because the channel was gone and this
    // side had given the connection up.
    const std::optional<std::string>& end_reason() const { return end_reason_; }

    // The channel's other requests (break, close, and the connection's ping and re-key) are the
    // session's.
    ShellChannel& channel() { return *channel_; }

  private:
    // Waits for the next message and puts it aside for read(); false when the wait was cancelled
    // (nothing taken). True at once when read() would not wait.
    boost::asio::awaitable<bool> wait_message();
    bool has_answer() const { return stash_.has_value() || ended_ || shut_.load(); }
    void note_drained();
    // Waits for a message, the end of the drain or shut(); for the pump, whose read waits alone.
    // False when the wait was cancelled first.
    boost::asio::awaitable<bool> wait_any();
    // The wait for a message raced with the end of the drain and with shut().
    boost::asio::awaitable<void> wait_raced();
    std::optional<stream::Chunk> take(client::ChannelMessage message);

    std::unique_ptr<ShellChannel> channel_;
    std::string connection_id_;
    std::optional<client::ChannelMessage> stash_;
    std::optional<std::uint32_t> exit_status_;
    std::optional<std::string> end_reason_;
    boost::asio::steady_timer drain_;
    bool ended_ = false;
    std::atomic<bool> shut_{false};
    // The channel's wait itself ends at shut(): a wait for output is not raced with one for shut().
    bool channel_stops_ = false;
    runtime::Notify shut_signal_;
};

}  // namespace quorv::ssh::shell
