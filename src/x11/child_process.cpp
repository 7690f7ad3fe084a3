#include "x11/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include "runtime/deadline.hpp"

extern char** environ;

namespace quorv::x11 {

namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;
using platform::GroupChild;
using platform::UniqueFd;

// Everything the child needs, built before the fork: after it only async-signal-safe calls run.
struct ExecPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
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
    for (auto& a : plan.args) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (auto& e : plan.env) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    return plan;
}

[[noreturn]] void exec_child(const ExecPlan& plan, int out_fd, int null_fd, int report_fd, pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent went before the signal was armed
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(null_fd, 2);
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    const int code = errno;
    [[maybe_unused]] auto n = ::write(report_fd, &code, sizeof code);
    ::_exit(127);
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
    auto report_pipe = platform::open_pipe();
    if (!report_pipe) co_return report_pipe.error();
    UniqueFd& out_read = out_pipe->read;
    UniqueFd& out_write = out_pipe->write;
    UniqueFd& report_read = report_pipe->read;
    UniqueFd& report_write = report_pipe->write;
    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) co_return make_error(Errc::io, std::strerror(errno));

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) co_return make_error(Errc::io, std::strerror(errno));
    if (pid == 0) exec_child(plan, out_write.get(), null_fd.get(), report_write.get(), parent);
    ::setpgid(pid, pid);  // also here, so the group exists before anything may kill it
    GroupChild child(pid);
    out_write.reset();
    report_write.reset();

    // The exec either succeeded (the report pipe closes unread) or sent its errno.
    int code = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof code))
        co_return make_error(Errc::io, fmt::format("cannot start {}: {}", plan.program, std::strerror(code)));

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) co_return make_error(Errc::io, std::strerror(errno));
    Descriptor exited(executor, pidfd);
    Descriptor out(executor, out_read.release());
    out.non_blocking(true);

    auto run = collect(out, exited, child);
    std::optional<Result<ChildRun>> finished = co_await runtime::with_deadline(limit, std::move(run));
    if (!finished) co_return make_error(Errc::timeout, fmt::format("{} did not end in time", plan.program));
    co_return std::move(*finished);
}

}  // namespace quorv::x11
