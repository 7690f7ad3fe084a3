// Running one remote command on its own session channel of a live connection and returning when
// it is done: the way everything but the terminal runs commands on a remote host. The connection's
// lock is held only while the channel opens, so any number of runs share a connection. Each wait
// for the next message of the channel is bounded (the limit starts again after every message), and
// so is the whole run, from the wait for the connection's lock, the channel's opening and the
// server's answer to the command on; a run ends once both the end of output and the exit status
// have come, when a wait passes its limit, or (as a failure) when the run passes its total. A
// channel that goes before the exit status has come (the connection closed, the server closed the
// channel, or a signal ended the command) fails the run with a sentence: its output may be cut
// short, and it is never taken for a command that ran to its end. Failures to open the channel or
// to send to it are channel errors.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::ssh::client {

// The most output a run collects; past it the run is stopped and fails.
inline constexpr std::size_t kExecOutputLimit = 64u * 1024u * 1024u;

// The longest a run may take in all, whatever arrives: output that trickles in never keeps it open
// for ever.
inline constexpr std::chrono::steady_clock::duration kExecTotalLimit = std::chrono::minutes(30);

struct ExecLimits {
    std::chrono::steady_clock::duration wait;                     // longest wait for one message
    std::size_t output = kExecOutputLimit;                        // collected output (both streams together)
    std::chrono::steady_clock::duration total = kExecTotalLimit;  // the whole run, from its start
};
inline constexpr ExecLimits kExecCommandLimits{std::chrono::seconds(10), kExecOutputLimit,
                                               std::chrono::seconds(60)};
inline constexpr ExecLimits kExecMergedLimits{std::chrono::seconds(120)};
inline constexpr ExecLimits kExecStderrLimits{std::chrono::seconds(300)};
inline constexpr ExecLimits kExecPtyLimits{std::chrono::seconds(300), kExecOutputLimit,
                                           std::chrono::hours(2)};

// The command's standard output (standard error is dropped; no exit status).
boost::asio::awaitable<Result<std::string>> exec_command(std::shared_ptr<SharedConnection> handle,
                                                         std::string command,
                                                         ExecLimits limits = kExecCommandLimits);

struct MergedRun {
    std::string output;  // standard output and standard error in arrival order
    std::int32_t exit_status = -1;
};
// Sends `input` to the command, then the end of input.
boost::asio::awaitable<Result<MergedRun>> exec_command_merged(std::shared_ptr<SharedConnection> handle,
                                                              std::string command, std::string input,
                                                              ExecLimits limits = kExecMergedLimits);

struct SplitRun {
    std::string out;
    std::string err;
    std::int32_t exit_status = -1;
};
boost::asio::awaitable<Result<SplitRun>> exec_command_with_stderr(std::shared_ptr<SharedConnection> handle,
                                                                  std::string command,
                                                                  ExecLimits limits = kExecStderrLimits);
// The same, sending `input` to the command and then the end of input (an empty `input` ends it at
// once), so a command that reads its input never waits for a keyboard.
boost::asio::awaitable<Result<SplitRun>> exec_command_with_stderr(std::shared_ptr<SharedConnection> handle,
                                                                  std::string command, std::string input,
                                                                  ExecLimits limits = kExecStderrLimits);

// Receives "<prefix>-<run id>" and {"run_id","stream","data"} for every piece of output.
using ExecEventSink = std::function<void(std::string_view event, std::string payload_json)>;
// Streams the output as events and keeps none of it (so `limits.output` does not apply); with `pty`
// the command runs on a terminal ("dumb", 200 x 50). Gives the exit status (-1 when none came).
boost::asio::awaitable<Result<std::int32_t>> exec_command_with_pty(std::shared_ptr<SharedConnection> handle,
                                                                   std::string command, ExecEventSink sink,
                                                                   std::string event_prefix,
                                                                   std::string run_id, bool pty,
                                                                   ExecLimits limits = kExecPtyLimits);
// The same without a terminal, sending `input` to the command and then the end of input (an empty
// `input` ends it at once): a prompt of the command reads the end of input and fails at once instead
// of waiting for a keyboard nobody has.
boost::asio::awaitable<Result<std::int32_t>> exec_command_streamed(
    std::shared_ptr<SharedConnection> handle, std::string command, std::string input, ExecEventSink sink,
    std::string event_prefix, std::string run_id, ExecLimits limits = kExecPtyLimits);

// The sentence of a run whose channel went before the command's exit status came: the connection
// was closed, or (`connection_closed` false) the server closed the channel.
std::string exec_cut_text(bool connection_closed = true);
// The sentence of a command that the server says `signal` ended ("KILL").
std::string exec_signal_text(std::string_view signal);
// The failure of a run whose command `signal` ended: the sentence above, of its own kind.
Error exec_signal_error(std::string_view signal);
// The signal's name when `error` is such a failure ("" when the server named none).
std::optional<std::string> exec_signal_of(const Error& error);
// The sentence of a run stopped at its output limit.
std::string exec_output_limit_text(std::size_t limit);
// The sentence of a run stopped at its total limit.
std::string exec_total_limit_text(std::chrono::steady_clock::duration total);

}  // namespace quorv::ssh::client
