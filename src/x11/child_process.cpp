#include "x11/child_process.hpp"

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

#include <fmt/format.h>

#include "platform/group_child.hpp"
#include "process/spawn.hpp"
#include "runtime/deadline.hpp"

extern char** environ;

namespace quorv::x11 {

namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;
using platform::GroupChild;

// The argument vector and the application's environment with `environment` added or replaced.
struct ExecPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

ExecPlan make_plan(std::string program, std::vector<std::string> args,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
    ExecPlan plan;
    plan.program = std::move(program);
    plan.args.push_back(plan.program);
    for (auto& a : args) plan.args.push_back(std::move(a));
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : environment) replaced = replaced || n == name;
        if (!replaced) plan.env.emplace_back(entry);
    }
    for (const auto& [n, v] : environment) plan.env.push_back(std::string(n).append("=").append(v));
    return plan;
}

// Reads what is there now; false at the end of the stream or on a failure.
bool drain(Descriptor& d, std::string& into) {
    std::array<char, 8192> buffer;
    for (;;) {
        const ssize_t n = ::read(d.native_handle(), buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

asio::awaitable<Result<ChildRun>> collect(Descriptor& out, Descriptor& exited, GroupChild& child) {
    ChildRun run;
    while (drain(out, run.output)) co_await out.async_wait(Descriptor::wait_read, asio::use_awaitable);
    for (;;) {
        auto reaped = child.try_reap();
        if (!reaped) co_return reaped.error();
        if (*reaped) {
            const int status = **reaped;
            run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            co_return run;
        }
        co_await exited.async_wait(Descriptor::wait_read, asio::use_awaitable);
    }
}

}  // namespace

asio::awaitable<Result<ChildRun>> run_child(std::string program, std::vector<std::string> args,
                                            std::vector<std::pair<std::string, std::string>> environment,
                                            std::chrono::steady_clock::duration limit) {
    auto executor = co_await asio::this_coro::executor;
    const ExecPlan plan = make_plan(std::move(program), std::move(args), environment);
    auto out_pipe = platform::open_pipe();
    if (!out_pipe) co_return out_pipe.error();
    // Ended by the kernel with the thread that started it.
    auto pid = process::spawn(process::SpawnSpec{.program = plan.program,
                                                 .argv = plan.args,
                                                 .env = plan.env,
                                                 .in = process::Stdio::null_device(),
                                                 .out = process::Stdio::descriptor(out_pipe->write.get()),
                                                 .err = process::Stdio::null_device(),
                                                 .end_with_starter = true});
    out_pipe->write.reset();
    if (!pid)
        co_return make_error(Errc::io, fmt::format("cannot start {}: {}", plan.program, pid.error().message));
    GroupChild child(*pid);

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (pidfd < 0) co_return make_error(Errc::io, std::strerror(errno));
    Descriptor exited(executor, pidfd);
    Descriptor out(executor, out_pipe->read.release());
    out.non_blocking(true);

    auto run = collect(out, exited, child);
    std::optional<Result<ChildRun>> finished = co_await runtime::with_deadline(limit, std::move(run));
    if (!finished) co_return make_error(Errc::timeout, fmt::format("{} did not end in time", plan.program));
    co_return std::move(*finished);
}

}  // namespace quorv::x11
