// A remote command whose input and output flow in pieces: the form transfers need, where neither
// side fits in memory. Like the other runs it has its own session channel, and the connection's
// lock is held only while that channel opens. The caller writes input in pieces (each write waits
// for the channel's window, so a slow reader holds the writer back instead of filling memory),
// ends the input, and reads output in pieces (output not read stays with the SSH library, and
// the channel's window opens again only as it is read, so a slow consumer holds the command).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::ssh::client {

class Channel;

struct StreamPiece {
    enum class Kind {
        Output,       // standard output in `bytes`
        ErrorOutput,  // standard error in `bytes`
        End,          // nothing more comes; see `ExecStream::finished` and `exit_status`
    };
    Kind kind = Kind::End;
    std::string bytes;
};

class ExecStream {
  public:
    // Opens a session channel and starts `command` on it.
    // Failures are channel errors ("Channel error: ...").
    static boost::asio::awaitable<Result<std::unique_ptr<ExecStream>>> start(
        std::shared_ptr<SharedConnection> handle, std::string command);

    explicit ExecStream(std::unique_ptr<Channel> channel);
    // Closes the channel; a command that has not ended is sent TERM first (a listing or a
    // transfer given up on, or cancelled, does not run on at the host).
    ~ExecStream();
    ExecStream(const ExecStream&) = delete;
    ExecStream& operator=(const ExecStream&) = delete;

    // Writes all of `data` to the command's input; a channel error when the channel has gone.
    boost::asio::awaitable<Status> write(std::string data);
    // Ends the command's input.
    boost::asio::awaitable<Status> finish_input();

    // The next piece of output, waiting at most `wait` for the next channel message (the end of
    // output and the exit status are taken in passing). A wait that passes its limit fails with
    // an error of kind timeout. Once `End` has come every further read gives `End` again.
    boost::asio::awaitable<Result<StreamPiece>> read(std::chrono::steady_clock::duration wait,
                                                     std::size_t max_bytes = 256 * 1024);

    // True once both the end of output and the exit status have come: the command ran to its end
    // and the channel carried all of its output.
    bool finished() const { return eof_ && exit_status_.has_value(); }
    bool output_ended() const { return eof_; }
    // The command's exit status, once it has come.
    std::optional<std::int32_t> exit_status() const { return exit_status_; }
    // The signal that ended the command ("KILL"), when the server named one.
    const std::optional<std::string>& exit_signal() const { return exit_signal_; }
    // After `End`: success when the exit status came (whatever it is), else the sentence of a
    // command ended by a signal or of a channel that went before the command finished (the
    // connection was closed, or the server closed the channel). Output read before is then cut short.
    Status ending() const;

    // Closes the channel now (harmless when already closed); reads after it give `End`.
    boost::asio::awaitable<void> close();

  private:
    std::unique_ptr<Channel> channel_;
    bool eof_ = false;
    bool gone_ = false;
    bool connection_closed_ = false;  // when the channel went
    std::optional<std::int32_t> exit_status_;
    std::optional<std::string> exit_signal_;
};

// The sentence of a stream whose wait for output passed its limit.
std::string exec_stream_stall_text(std::chrono::steady_clock::duration wait);

}  // namespace quorv::ssh::client
