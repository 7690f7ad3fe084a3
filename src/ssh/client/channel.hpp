// One SSH channel of a Client: reads and writes on the session's strand, end of file, close and
// the exit status that the server reports.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/transport.hpp"

namespace quorv::ssh::client {

class SessionCore;
struct ChannelState;

// A bulk reader's room for the channel's ordinary data (see Channel::next_data): it grows to what the
// channel held at once and is kept for the next reads; its bytes are never zero-filled first.
class DataBuffer {
  public:
    // Room for `size` bytes from the start; what it held before is not kept.
    char* room(std::size_t size);
    std::span<const char> bytes(std::size_t size) const { return {bytes_.get(), size}; }
    std::size_t capacity() const { return capacity_; }

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
};

// One message of a channel, in the order the server sent it: output (data or extended data), its
// end of data, its exit status or the signal that ended its command, or the end of the channel
// itself (Gone: nothing more will come).
struct ChannelMessage {
    enum class Kind { Data, ExtendedData, Eof, ExitStatus, ExitSignal, Gone };
    Kind kind = Kind::Gone;
    std::string bytes;              // Data and ExtendedData; ExitSignal: the signal's name ("KILL")
    std::uint32_t exit_status = 0;  // ExitStatus
};

class Channel {
  public:
    Channel(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> state);
    ~Channel();  // closes and frees the channel on the session's strand
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Up to `buffer.size()` bytes of the channel's output (stderr when asked); 0 at end of file.
    boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer, bool stderr_stream = false);
    // Writes all of `data`, in as many pieces as the window allows.
    boost::asio::awaitable<Status> write(std::string data);
    // The same from the caller's bytes, which it keeps until the write has ended (no copy of them).
    boost::asio::awaitable<Status> write_from(std::span<const char> data);
    boost::asio::awaitable<Status> send_eof();
    // Starts `command` on a session channel.
    boost::asio::awaitable<Status> exec(std::string command);
    // Waits for the exit status; none when the channel closed without one.
    boost::asio::awaitable<std::optional<int>> exit_status();
    // Closes the channel (harmless when already closed).
    boost::asio::awaitable<void> close();
    // From now on, a channel closed or dropped before its command's exit status has come sends
    // the command TERM first ("signal"; OpenSSH's server sends it to the session's process group),
    // so that a command given up on does not run on at the host.
    void end_command_on_release();

    // The next message, waiting at most `limit` (none: as long as it takes); nullopt when the limit
    // passed first. Data messages carry at most `max_bytes`. Output the caller does not read stays
    // with the library, and the channel's window is only opened again as it is read, so a reader that
    // stops reading holds the server. Cancellable: a cancelled wait loses nothing. With `stop`, a
    // wait also ends with nullopt once `*stop` is set and the session's waiters are woken after
    // (wake_waiters), without a race against a second wait.
    boost::asio::awaitable<std::optional<ChannelMessage>> next_message(
        std::optional<std::chrono::steady_clock::duration> limit = std::nullopt,
        std::size_t max_bytes = 64 * 1024, const std::atomic<bool>* stop = nullptr);
    // Wakes the waits of this channel's session from any thread, so that they look at their stop
    // flags (see next_message).
    void wake_waiters() const;

    // For a relay that passes the channel's ordinary data on and nothing else: everything of it the
    // channel holds, read from the SSH library straight into `buffer` (no message, no copy of its
    // own), the extended data and the exit status passed over; an empty span at the end of data or
    // of the channel. It waits as next_message does (without a limit) and is cancellable the same
    // way. The bytes stay valid until `buffer` is used again.
    boost::asio::awaitable<std::span<const char>> next_data(DataBuffer& buffer);

    // On the session's strand only: the next message that has already arrived, without waiting
    // (nullopt when none has). A caller that runs on the strand saves the hop of `next_message`.
    std::optional<ChannelMessage> try_message(std::size_t max_bytes = 64 * 1024);

    // Channel requests. Each hands its request to the connection; a refusal by the server is not
    // reported (the session goes on as the server decided). They fail only when the request cannot be
    // sent (the channel or the connection is gone), with an Error whose message is the SSH layer's
    // own text, without a prefix: the caller says what failed. With a deadline, a request whose
    // answer has not come by then fails with an error of kind timeout, and the channel takes no
    // further request (close it).
    boost::asio::awaitable<Status> request_pty(
        std::string term, std::uint32_t cols, std::uint32_t rows,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    boost::asio::awaitable<Status> request_env(std::string name, std::string value);
    boost::asio::awaitable<Status> request_agent_forwarding();
    boost::asio::awaitable<Status> request_x11(bool single_connection, std::string protocol,
                                               std::string cookie_hex, std::uint32_t screen);
    boost::asio::awaitable<Status> request_shell();
    boost::asio::awaitable<Status> request_subsystem(std::string name);
    boost::asio::awaitable<Status> request_exec(
        std::string command, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // "window-change" with pixel sizes 0.
    boost::asio::awaitable<Status> change_window_size(std::uint32_t cols, std::uint32_t rows);
    // "break" of `milliseconds`.
    boost::asio::awaitable<Status> send_break(std::uint32_t milliseconds);

    // The connection the channel runs on has been closed (by this side, or as it broke).
    bool connection_closed() const;

    const std::shared_ptr<SessionCore>& core() const { return core_; }
    const std::shared_ptr<ChannelState>& state() const { return state_; }

  private:
    std::shared_ptr<SessionCore> core_;
    std::shared_ptr<ChannelState> state_;
};

// Relays `channel` to one end of a socketpair on the session's strand and gives the other end
// as a Transport (a jump host's channel carries the next hop's session). The relay ends, and the
// channel is closed, when either side ends or when the Transport's keep-alive is dropped.
Result<Transport> channel_transport(std::unique_ptr<Channel> channel);

// Puts a socketpair in front of `transport` that yields its surplus bytes first, then the
// transport's own; the returned transport's keep-alive holds the relay.
Result<Transport> splice_surplus(boost::asio::any_io_executor executor, Transport transport);

}  // namespace quorv::ssh::client
