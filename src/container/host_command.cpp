#include "container/host_command.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "ssh/base/fd.hpp"
#include "ssh/proxy/child_process.hpp"
#include "text/utf8.hpp"

namespace quorv::container {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;
// Standard input is a socket, not a pipe: a write to a command that has stopped reading fails
// with EPIPE instead of raising SIGPIPE.
using InputSocket = asio::local::stream_protocol::socket;

namespace {

// A run in progress: the collector fills it and tells the waiting call, which may have stopped
// waiting (the deadline) before that.
struct LocalRun {
    std::mutex mutex;
    std::optional<Result<HostOutput>> outcome;
    // Set under the mutex once the child was reaped: its process group id may be reused then.
    bool reaped = false;
    runtime::Notify done;
};

// Kills the command's process group when the caller stops waiting for it (its call was cancelled
// or dropped), unless it was told the run may go on or the child is reaped already. The collector
// still reads the pipes to their ends and reaps the child.
class KillUnlessKept {
  public:
    KillUnlessKept(std::shared_ptr<LocalRun> run, pid_t pid) : run_(std::move(run)), pid_(pid) {}
    KillUnlessKept(const KillUnlessKept&) = delete;
    KillUnlessKept& operator=(const KillUnlessKept&) = delete;
    ~KillUnlessKept() {
        if (kept_) return;
        std::lock_guard lock(run_->mutex);
        if (run_->reaped) return;
        // The group first (the shell's own children), then the shell in case it left the group.
        (void)::kill(-pid_, SIGKILL);
        (void)::kill(pid_, SIGKILL);
    }
    void keep() { kept_ = true; }

  private:
    std::shared_ptr<LocalRun> run_;
    pid_t pid_;
    bool kept_ = false;
};

Error system_error_text(int err) {
    return make_error(Errc::io, std::strerror(err));
}

asio::awaitable<std::optional<int>> read_to_end(Descriptor& pipe, std::string& into) {
    char chunk[16 * 1024];
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n =
            co_await pipe.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        into.append(chunk, n);
        if (ec == asio::error::eof) co_return std::nullopt;
        if (ec) co_return ec.value();
    }
}

// Reads one pipe to its end and counts itself done; the last reader to finish wakes `all_read`.
asio::awaitable<void> reader(std::shared_ptr<Descriptor> pipe, std::shared_ptr<std::string> into,
                             std::shared_ptr<std::optional<int>> failure,
                             std::shared_ptr<runtime::Notify> all_read,
                             std::shared_ptr<std::atomic<int>> left) {
    *failure = co_await read_to_end(*pipe, *into);
    pipe->close();
    if (--*left == 0) all_read->notify_one();
}

// Feeds the input, reads both pipes together to their ends, reaps the child and reports.
asio::awaitable<void> collect(std::shared_ptr<LocalRun> run, pid_t pid, std::unique_ptr<InputSocket> in,
                              std::shared_ptr<Descriptor> out, std::shared_ptr<Descriptor> err,
                              std::optional<std::string> input) {
    auto executor = co_await asio::this_coro::executor;
    auto out_text = std::make_shared<std::string>();
    auto err_text = std::make_shared<std::string>();
    auto out_failure = std::make_shared<std::optional<int>>();
    auto err_failure = std::make_shared<std::optional<int>>();
    auto all_read = std::make_shared<runtime::Notify>();
    auto left = std::make_shared<std::atomic<int>>(2);
    asio::co_spawn(executor, reader(out, out_text, out_failure, all_read, left), asio::detached);
    asio::co_spawn(executor, reader(err, err_text, err_failure, all_read, left), asio::detached);

    std::optional<int> write_failure;
    if (input && !input->empty()) {
        boost::system::error_code ec;
        co_await asio::async_write(*in, asio::buffer(*input), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) write_failure = ec.value();
    }
    boost::system::error_code ignored;
    in->shutdown(InputSocket::shutdown_send, ignored);
    in.reset();
    co_await all_read->notified();
    const int status = co_await runtime::run_blocking([pid] { return ssh::proxy::wait_for_child(pid); });
    {
        std::lock_guard lock(run->mutex);
        run->reaped = true;
    }

    Result<HostOutput> outcome = HostOutput{};
    if (write_failure) {
        outcome = system_error_text(*write_failure);
    } else if (*out_failure || *err_failure) {
        outcome = system_error_text(out_failure->value_or(err_failure->value_or(EIO)));
    } else if (status < 0) {
        outcome = system_error_text(ECHILD);
    } else {
        HostOutput output;
        output.stdout_text = text::decode_utf8_lossy(*out_text);
        output.stderr_text = text::decode_utf8_lossy(*err_text);
        output.exit_code = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                             : static_cast<std::uint32_t>(128 + WTERMSIG(status));
        outcome = std::move(output);
    }
    {
        std::lock_guard lock(run->mutex);
        run->outcome = std::move(outcome);
    }
    run->done.notify_one();
}

struct Pipe {
    ssh::UniqueFd read;
    ssh::UniqueFd write;
};

Result<Pipe> make_input_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return system_error_text(errno);
    return Pipe{ssh::UniqueFd(fds[0]), ssh::UniqueFd(fds[1])};
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return system_error_text(errno);
    return Pipe{ssh::UniqueFd(fds[0]), ssh::UniqueFd(fds[1])};
}

}  // namespace

asio::awaitable<Result<HostOutput>> run_local_command(std::string command, std::optional<std::string> input,
                                                      std::uint64_t limit_seconds) {
    QUORV_CO_TRY(Pipe in, make_input_pair());
    QUORV_CO_TRY(Pipe out, make_pipe());
    QUORV_CO_TRY(Pipe err, make_pipe());
    auto started =
        ssh::proxy::start_shell_command(command, {in.read.get(), out.write.get(), err.write.get()});
    if (!started.ok()) co_return make_error(Errc::io, started.message());
    in.read.reset();
    out.write.reset();
    err.write.reset();

    auto executor = co_await asio::this_coro::executor;
    auto in_pipe = std::make_unique<InputSocket>(executor);
    boost::system::error_code assigned;
    in_pipe->assign(asio::local::stream_protocol(), in.write.get(), assigned);
    if (!assigned) in.write.release();
    auto out_pipe = std::make_shared<Descriptor>(executor, out.read.release());
    auto err_pipe = std::make_shared<Descriptor>(executor, err.read.release());
    auto run = std::make_shared<LocalRun>();
    asio::co_spawn(executor,
                   collect(run, *started, std::move(in_pipe), std::move(out_pipe), std::move(err_pipe),
                           std::move(input)),
                   asio::detached);

    KillUnlessKept kill(run, *started);
    using Seconds = std::chrono::duration<std::uint64_t>;
    const auto most = std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::duration::max() / 2);
    if (limit_seconds >= most.count()) {
        co_await run->done.notified();
    } else {
        const bool in_time =
            co_await runtime::with_deadline(std::chrono::seconds(limit_seconds), run->done.notified());
        const asio::cancellation_state cancel = co_await asio::this_coro::cancellation_state;
        if (!in_time && cancel.cancelled() == asio::cancellation_type::none) {
            // Past the limit the command runs on to its own end.
            kill.keep();
            co_return make_error(Errc::timeout,
                                 "No answer within " + std::to_string(limit_seconds) + " seconds");
        }
        if (!in_time) co_return make_error(Errc::cancelled, std::string(kCommandStopped));
    }
    kill.keep();
    std::lock_guard lock(run->mutex);
    co_return std::move(*run->outcome);
}

std::string command_failure_text(const HostOutput& output, std::string_view label) {
    std::string_view taken = text::trim_white_space(output.stderr_text);
    if (taken.empty()) taken = text::trim_white_space(output.stdout_text);
    if (!taken.empty()) return std::string(label) + " failed: " + std::string(taken);
    return std::string(label) + " failed (exit " +
           (output.exit_code ? std::to_string(*output.exit_code) : std::string("unknown")) + ")";
}

}  // namespace quorv::container
