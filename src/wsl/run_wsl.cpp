#include "wsl/run_wsl.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/group_child.hpp"
#include "runtime/deadline.hpp"
#include "text/utf8.hpp"
#include "wsl/console_output.hpp"

extern char** environ;

namespace quorv::wsl {

namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;
using platform::GroupChild;

Error execute_failed(int code) {
    return make_error(Errc::io, fmt::format("Failed to execute {}: {}", kWslProgram, std::strerror(code)));
}

Result<platform::Pipe> make_pipe() {
    auto pipe = platform::open_pipe();
    if (!pipe)
        return make_error(Errc::io,
                          fmt::format("Failed to execute {}: {}", kWslProgram, pipe.error().message));
    return pipe;
}

struct Captured {
    std::string out;
    std::string err;
    int status = 0;
};

// Reads whatever is there now; false at the stream's end or on a failure.
bool drain(Descriptor& d, std::string& into, std::error_code& failure) {
    std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t n = ::read(d.native_handle(), buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        failure = std::error_code(errno, std::generic_category());
        return false;
    }
}

asio::awaitable<void> readable(Descriptor& d) {
    co_await d.async_wait(Descriptor::wait_read, asio::use_awaitable);
}

// Both streams to their end (read as they come, so neither pipe fills up), then the exit status.
asio::awaitable<Result<Captured>> collect(Descriptor& out, Descriptor& err, Descriptor& exited,
                                          GroupChild& child) {
    Captured got;
    std::error_code failure;
    bool out_open = true;
    bool err_open = true;
    while ((out_open || err_open) && !failure) {
        if (out_open && err_open) {
            auto a = readable(out);
            auto b = readable(err);
            co_await runtime::first_of(std::move(a), std::move(b));
        } else {
            auto one = readable(out_open ? out : err);
            co_await std::move(one);
        }
        if (out_open) out_open = drain(out, got.out, failure);
        if (err_open && !failure) err_open = drain(err, got.err, failure);
    }
    if (failure) co_return make_error(Errc::io, failure.message());
    for (;;) {
        auto reaped = child.try_reap();
        if (!reaped) co_return reaped.error();
        if (*reaped) {
            got.status = **reaped;
            co_return got;
        }
        auto wait = readable(exited);
        co_await std::move(wait);
    }
}

}  // namespace

std::string exit_status_text(std::uint32_t code) {
    if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
    return fmt::format("exit code: {}", code);
}

asio::awaitable<Result<std::string>> run_wsl(std::vector<std::string> args, std::chrono::milliseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    auto out_pipe = make_pipe();
    if (!out_pipe) co_return out_pipe.error();
    Descriptor out(executor, out_pipe->read.release());
    auto err_pipe = make_pipe();
    if (!err_pipe) co_return err_pipe.error();
    Descriptor err(executor, err_pipe->read.release());

    std::vector<char*> argv;
    std::string program = kWslProgram;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe->write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, err_pipe->write.get(), 2);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (spawned != 0) co_return execute_failed(spawned);
    GroupChild child(pid);

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) co_return execute_failed(errno);
    Descriptor exited(executor, pidfd);
    out.non_blocking(true);
    err.non_blocking(true);

    auto run = collect(out, err, exited, child);
    std::optional<Result<Captured>> finished = co_await runtime::with_deadline(limit, std::move(run));
    if (!finished) {
        child.kill_group();
        co_return make_error(Errc::timeout,
                             fmt::format("{} did not answer within {} seconds", kWslProgram,
                                         std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (!*finished)
        co_return make_error(Errc::io,
                             fmt::format("Failed to execute {}: {}", kWslProgram, finished->error().message));
    const Captured& got = **finished;
    const std::uint32_t code = WIFEXITED(got.status)
                                   ? static_cast<std::uint32_t>(WEXITSTATUS(got.status))
                                   : 128u + static_cast<std::uint32_t>(WTERMSIG(got.status));
    if (code == 0) co_return decode_console_output(got.out);
    const std::string complaint = decode_console_output(got.err);
    const std::string_view trimmed = text::trim_white_space(complaint);
    if (!trimmed.empty()) co_return make_error(Errc::refused, std::string(trimmed));
    co_return make_error(Errc::refused,
                         fmt::format("{} exited with {}", kWslProgram, exit_status_text(code)));
}

}  // namespace quorv::wsl
