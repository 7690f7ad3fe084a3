#include "ssh/client/exec.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>

#include "runtime/async_mutex.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/client_errors.hpp"
#include "stream/decoder.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;
using Kind = ChannelMessage::Kind;

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using Clock = std::chrono::steady_clock;

// A wait given up at the run's deadline fails as a run past its total does; any other failure
// before the command runs is a channel error.
Error before_the_run(Error error, const ExecLimits& limits) {
    if (error.is(Errc::timeout)) return make_error(exec_total_limit_text(limits.total));
    return channel_failure(std::move(error));
}

// The connection's lock, unless `deadline` passes first.
asio::awaitable<std::optional<runtime::AsyncMutex::Guard>> lock_by(runtime::AsyncMutex& lock,
                                                                   Clock::time_point deadline) {
    if (auto free = lock.try_lock()) co_return std::move(*free);
    asio::steady_timer expiry(co_await asio::this_coro::executor, deadline);
    auto locking = lock.lock();
    auto expired = expiry.async_wait(runtime::kUseTuple);
    auto first = co_await runtime::first_of(std::move(locking), std::move(expired));
    if (first.index() != 0) co_return std::nullopt;
    co_return std::move(std::get<0>(first));
}

// Opens the run's channel by `deadline`; the connection's lock is held for that alone.
asio::awaitable<Result<std::unique_ptr<Channel>>> open_channel(std::shared_ptr<SharedConnection> handle,
                                                               const ExecLimits& limits,
                                                               Clock::time_point deadline) {
    if (!handle) co_return SshError::channel_error("the connection is closed").to_error();
    auto guard = co_await lock_by(handle->lock, deadline);
    if (!guard) co_return make_error(exec_total_limit_text(limits.total));
    auto client = std::dynamic_pointer_cast<Client>(handle->connection);
    if (!client) co_return SshError::channel_error("the connection is not an SSH session").to_error();
    auto channel = co_await client->open_session(deadline);
    guard->unlock();
    if (!channel) co_return before_the_run(std::move(channel).error(), limits);
    co_return channel;
}

// Takes one piece of output (data or extended data); a failure stops the run.
using OutputHandler = std::function<Status(Kind kind, const std::string& bytes)>;

struct RunEnd {
    Status status;  // a failure of the output handler
    std::int32_t exit_status = -1;
    bool finished = false;  // both the end of output and the exit status came
};

// Waits for the channel's messages until the command has finished (end of output and exit
// status, in either order), the channel has gone, or one wait passes `limits.wait`; a run still
// going at `deadline` fails with the total limit's sentence. A channel that goes before the exit
// status has come fails: with the signal that ended the command when the server named one, else
// with the sentence of a cut run (the output is only what came before the cut).
asio::awaitable<RunEnd> follow(Channel* channel, const ExecLimits& limits,
                               std::chrono::steady_clock::time_point deadline, OutputHandler output) {
    RunEnd end;
    bool eof = false;
    bool exited = false;
    std::optional<std::string> signal;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            end.status = make_error(exec_total_limit_text(limits.total));
            co_return end;
        }
        auto message = co_await channel->next_message(std::min(limits.wait, left));
        if (!message) {
            if (std::chrono::steady_clock::now() < deadline || left >= limits.wait) break;
            continue;  // the total ran out during this wait: said above
        }
        switch (message->kind) {
            case Kind::Data:
            case Kind::ExtendedData:
                end.status = output(message->kind, message->bytes);
                if (!end.status) co_return end;
                break;
            case Kind::Eof:
                eof = true;
                break;
            case Kind::ExitStatus:
                end.exit_status = static_cast<std::int32_t>(message->exit_status);
                exited = true;
                break;
            case Kind::ExitSignal:
                signal = std::move(message->bytes);
                break;
            case Kind::Gone:
                if (signal)
                    end.status = exec_signal_error(*signal);
                else if (!exited)
                    end.status = make_error(exec_cut_text(channel->connection_closed()));
                co_return end;
        }
        if (eof && exited) {
            end.finished = true;
            break;
        }
        if (eof && signal) {
            end.status = exec_signal_error(*signal);
            co_return end;
        }
    }
    co_return end;
}

// Counts collected text against the run's limit.
class Collected {
  public:
    explicit Collected(std::size_t limit) : limit_(limit) {}
    Status add(std::string& into, const std::string& text) {
        size_ += text.size();
        if (size_ > limit_) return make_error(exec_output_limit_text(limit_));
        into += text;
        return ok_status();
    }

  private:
    std::size_t limit_;
    std::size_t size_ = 0;
};

// Starts the command; the server's answer is awaited until `deadline`.
asio::awaitable<Status> start(Channel& channel, std::string command, const ExecLimits& limits,
                              Clock::time_point deadline) {
    auto st = co_await channel.request_exec(std::move(command), deadline);
    if (!st) co_return before_the_run(std::move(st).error(), limits);
    co_return ok_status();
}

}  // namespace

std::string exec_total_limit_text(std::chrono::steady_clock::duration total) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total).count();
    return "The command did not finish within " + std::to_string(seconds) + " s; it was stopped.";
}

std::string exec_cut_text(bool connection_closed) {
    return connection_closed ? "The connection was closed before the command finished."
                             : "The server closed the channel before the command finished.";
}

std::string exec_signal_text(std::string_view signal) {
    if (signal.empty()) return "The command was ended by a signal.";
    return "The command was ended by signal " + std::string(signal) + ".";
}

namespace {
constexpr std::string_view kSignalDomain = "ssh.exec.signal";
}  // namespace

Error exec_signal_error(std::string_view signal) {
    return make_error(ErrorKind{Errc::io, kSignalDomain, 0}, exec_signal_text(signal));
}

std::optional<std::string> exec_signal_of(const Error& error) {
    if (error.kind.domain != kSignalDomain) return std::nullopt;
    constexpr std::string_view kNamed = "The command was ended by signal ";
    std::string_view text = error.message;
    if (!text.starts_with(kNamed) || !text.ends_with('.')) return std::string();
    text.remove_prefix(kNamed.size());
    text.remove_suffix(1);
    return std::string(text);
}

std::string exec_output_limit_text(std::size_t limit) {
    constexpr std::size_t kMiB = 1024u * 1024u;
    std::string amount = limit % kMiB == 0 && limit > 0   ? std::to_string(limit / kMiB) + " MiB"
                         : limit % 1024 == 0 && limit > 0 ? std::to_string(limit / 1024) + " KiB"
                                                          : std::to_string(limit) + " bytes";
    return "The command's output passed " + amount + "; it was stopped.";
}

asio::awaitable<Result<std::string>> exec_command(std::shared_ptr<SharedConnection> handle,
                                                  std::string command, ExecLimits limits) {
    const auto deadline = Clock::now() + limits.total;
    auto channel = co_await open_channel(std::move(handle), limits, deadline);
    if (!channel) co_return std::move(channel).error();
    if (auto st = co_await start(**channel, std::move(command), limits, deadline); !st)
        co_return std::move(st).error();
    stream::ChunkDecoder decoder;
    Collected collected(limits.output);
    std::string out;
    OutputHandler keep = [&](Kind kind, const std::string& bytes) -> Status {
        if (kind != Kind::Data) return ok_status();
        return collected.add(out, decoder.decode(as_bytes(bytes)));
    };
    auto end = co_await follow(channel->get(), limits, deadline, std::move(keep));
    co_await (*channel)->close();
    if (!end.status) co_return std::move(end.status).error();
    co_return out;
}

namespace {

asio::awaitable<Status> send_input(Channel* channel, std::string input) {
    if (!input.empty()) {
        if (auto st = co_await channel->write(std::move(input)); !st) co_return st;
    }
    co_return co_await channel->send_eof();
}

// The input is written while the output is read: a command that answers before it has read all
// of its input would otherwise wait for us while we wait for it. The end of the run stops a writer
// that the command no longer reads from; a writer that fails leaves the run to end on its own
// (the channel has gone, or the command goes on without its input).
struct StopInputAtTheEnd {
    asio::cancellation_type_t operator()(const std::exception_ptr&, const Status&) const {
        return asio::cancellation_type::none;
    }
    asio::cancellation_type_t operator()(const std::exception_ptr&, const RunEnd&) const {
        return asio::cancellation_type::terminal;
    }
};

// Follows the run while `input` is written and then ended beside it. The two run on one strand:
// the reader's end cancels the writer, and on the shared workers a writer ending at that moment on
// another thread would get the cancellation in its freed hook.
asio::awaitable<RunEnd> follow_with_input(Channel* channel, const ExecLimits& limits,
                                          Clock::time_point deadline, std::string input,
                                          OutputHandler output) {
    auto executor = asio::make_strand(co_await asio::this_coro::executor);
    auto writer = asio::co_spawn(executor, send_input(channel, std::move(input)), asio::deferred);
    auto reader =
        asio::co_spawn(executor, follow(channel, limits, deadline, std::move(output)), asio::deferred);
    auto [order, write_error, written, read_error, end] =
        co_await asio::experimental::make_parallel_group(std::move(writer), std::move(reader))
            .async_wait(StopInputAtTheEnd{}, asio::use_awaitable);
    if (read_error) std::rethrow_exception(read_error);
    if (!end.status) co_return end;
    // A command that finished has had all the input it wanted; otherwise a failed write is the
    // run's failure.
    if (!end.finished) {
        if (write_error && order[0] == 0) std::rethrow_exception(write_error);
        if (!written) end.status = channel_failure(std::move(written).error());
    }
    co_return end;
}

}  // namespace

asio::awaitable<Result<MergedRun>> exec_command_merged(std::shared_ptr<SharedConnection> handle,
                                                       std::string command, std::string input,
                                                       ExecLimits limits) {
    const auto deadline = Clock::now() + limits.total;
    auto channel = co_await open_channel(std::move(handle), limits, deadline);
    if (!channel) co_return std::move(channel).error();
    if (auto st = co_await start(**channel, std::move(command), limits, deadline); !st)
        co_return std::move(st).error();
    stream::ChunkDecoder decoder;  // one decoder: both streams are one text
    Collected collected(limits.output);
    MergedRun run;
    OutputHandler keep = [&](Kind, const std::string& bytes) -> Status {
        return collected.add(run.output, decoder.decode(as_bytes(bytes)));
    };
    auto end =
        co_await follow_with_input(channel->get(), limits, deadline, std::move(input), std::move(keep));
    co_await (*channel)->close();
    if (!end.status) co_return std::move(end.status).error();
    run.exit_status = end.exit_status;
    co_return run;
}

namespace {

// Follows the run, writing `input` and then ending it beside when there is one (none: the input
// stays open, as the command found it).
asio::awaitable<RunEnd> follow_run(Channel* channel, const ExecLimits& limits, Clock::time_point deadline,
                                   std::optional<std::string> input, OutputHandler output) {
    if (!input) co_return co_await follow(channel, limits, deadline, std::move(output));
    co_return co_await follow_with_input(channel, limits, deadline, std::move(*input), std::move(output));
}

asio::awaitable<Result<SplitRun>> split_run(std::shared_ptr<SharedConnection> handle, std::string command,
                                            std::optional<std::string> input, ExecLimits limits) {
    const auto deadline = Clock::now() + limits.total;
    auto channel = co_await open_channel(std::move(handle), limits, deadline);
    if (!channel) co_return std::move(channel).error();
    if (auto st = co_await start(**channel, std::move(command), limits, deadline); !st)
        co_return std::move(st).error();
    stream::ChunkDecoder decoder(2);
    Collected collected(limits.output);
    SplitRun run;
    OutputHandler keep = [&](Kind kind, const std::string& bytes) -> Status {
        const bool err = kind == Kind::ExtendedData;
        return collected.add(err ? run.err : run.out, decoder.decode(as_bytes(bytes), err ? 1 : 0));
    };
    auto end = co_await follow_run(channel->get(), limits, deadline, std::move(input), std::move(keep));
    co_await (*channel)->close();
    if (!end.status) co_return std::move(end.status).error();
    run.exit_status = end.exit_status;
    co_return run;
}

asio::awaitable<Result<std::int32_t>> streamed_run(std::shared_ptr<SharedConnection> handle,
                                                   std::string command, std::optional<std::string> input,
                                                   ExecEventSink sink, std::string event_prefix,
                                                   std::string run_id, bool pty, ExecLimits limits) {
    const auto deadline = Clock::now() + limits.total;
    auto channel = co_await open_channel(std::move(handle), limits, deadline);
    if (!channel) co_return std::move(channel).error();
    if (pty) {
        auto st = co_await (*channel)->request_pty("dumb", 200, 50, deadline);
        if (!st) co_return before_the_run(std::move(st).error(), limits);
    }
    if (auto st = co_await start(**channel, std::move(command), limits, deadline); !st)
        co_return std::move(st).error();
    const std::string event = event_prefix + "-" + run_id;
    stream::ChunkDecoder decoder(2);
    OutputHandler emit = [&](Kind kind, const std::string& bytes) -> Status {
        const bool err = kind == Kind::ExtendedData;
        std::string text = decoder.decode(as_bytes(bytes), err ? 1 : 0);
        if (text.empty() || !sink) return ok_status();
        boost::json::object payload;
        payload["run_id"] = run_id;
        payload["stream"] = err ? "stderr" : "stdout";
        payload["data"] = text;
        try {
            sink(event, boost::json::serialize(payload));
        } catch (...) {
            // An event that cannot be delivered is dropped; the run goes on.
        }
        return ok_status();
    };
    auto end = co_await follow_run(channel->get(), limits, deadline, std::move(input), std::move(emit));
    co_await (*channel)->close();
    if (!end.status) co_return std::move(end.status).error();
    co_return end.exit_status;
}

}  // namespace

asio::awaitable<Result<SplitRun>> exec_command_with_stderr(std::shared_ptr<SharedConnection> handle,
                                                           std::string command, ExecLimits limits) {
    co_return co_await split_run(std::move(handle), std::move(command), std::nullopt, limits);
}

asio::awaitable<Result<SplitRun>> exec_command_with_stderr(std::shared_ptr<SharedConnection> handle,
                                                           std::string command, std::string input,
                                                           ExecLimits limits) {
    co_return co_await split_run(std::move(handle), std::move(command), std::move(input), limits);
}

asio::awaitable<Result<std::int32_t>> exec_command_with_pty(std::shared_ptr<SharedConnection> handle,
                                                            std::string command, ExecEventSink sink,
                                                            std::string event_prefix, std::string run_id,
                                                            bool pty, ExecLimits limits) {
    co_return co_await streamed_run(std::move(handle), std::move(command), std::nullopt, std::move(sink),
                                    std::move(event_prefix), std::move(run_id), pty, limits);
}

asio::awaitable<Result<std::int32_t>> exec_command_streamed(std::shared_ptr<SharedConnection> handle,
                                                            std::string command, std::string input,
                                                            ExecEventSink sink, std::string event_prefix,
                                                            std::string run_id, ExecLimits limits) {
    co_return co_await streamed_run(std::move(handle), std::move(command), std::move(input), std::move(sink),
                                    std::move(event_prefix), std::move(run_id), false, limits);
}

}  // namespace quorv::ssh::client
