#include "process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>

#include "process/spawn.hpp"
#include "runtime/runtime.hpp"

namespace quorv::process {

namespace asio = boost::asio;

namespace {

Error system_error(int code) {
    return make_error(Errc::io, std::strerror(code));
}

// A child dropped on a worker that was asked to end (SIGTERM to its group): reaped once it ends,
// its group killed when it has not ended within `grace`. Polled on a timer, so no thread waits on
// it. Should the runtime stop first, the group child's own end waits out the grace where it is
// destroyed.
asio::awaitable<void> end_within_grace(std::unique_ptr<platform::GroupChild> group, Descriptor exited,
                                       std::chrono::milliseconds grace) {
    asio::steady_timer tick(exited.get_executor());
    const pid_t pid = group->pid();
    const auto until = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < until) {
        auto reaped = group->try_reap();
        if (!reaped || *reaped) {
            // Ended (or no longer ours): what it left behind in its group goes too.
            if (reaped) ::kill(-pid, SIGKILL);
            co_return;
        }
        tick.expires_after(std::chrono::milliseconds(20));
        auto [ec] = co_await tick.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)ec;
    }
    group->kill_group();
    for (;;) {
        auto reaped = group->try_reap();
        if (!reaped || *reaped) co_return;
        auto [ec] = co_await exited.async_wait(Descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
    }
}

}  // namespace

Child::~Child() {
    if (!group_ || ended_ || !group_->running() || group_->grace().count() <= 0) return;
    // Off the workers (the program quitting: the runtime's tasks are dropped on the thread that ends
    // it, and no task could run any more) the group child's own end waits the grace out here.
    if (!runtime::on_worker_thread()) return;
    if (!group_->ask_group_to_end()) return;  // the group child's own end kills and reaps it
    const std::chrono::milliseconds grace = group_->grace();
    auto executor = exited_.get_executor();
    try {
        asio::co_spawn(executor, end_within_grace(std::move(group_), std::move(exited_), grace),
                       asio::detached);
    } catch (...) {
        // Out of memory: the group child (if still here) ends it where it is.
    }
}

int exit_code_of(int wait_status) noexcept {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 128;
}

Result<Child> Child::start(const asio::any_io_executor& executor, const ChildSpec& spec) {
    const std::string path_value = environment_value(spec.env, "PATH").value_or("");
    const auto program = find_program(spec.program, path_value);
    if (!program) return system_error(ENOENT);

    auto out_pipe = platform::open_pipe();
    if (!out_pipe) return out_pipe.error();
    auto err_pipe = platform::open_pipe();
    if (!err_pipe) return err_pipe.error();

    std::vector<std::string> words;
    words.reserve(spec.args.size() + 1);
    words.push_back(spec.program);
    words.insert(words.end(), spec.args.begin(), spec.args.end());
    auto spawned = spawn(SpawnSpec{.program = program->string(),
                                   .argv = words,
                                   .env = spec.env,
                                   .cwd = spec.cwd,
                                   .in = Stdio::null_device(),
                                   .out = Stdio::descriptor(out_pipe->write.get()),
                                   .err = Stdio::descriptor(err_pipe->write.get())});
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (!spawned) return spawned.error();
    const pid_t pid = *spawned;
    auto group = std::make_unique<platform::GroupChild>(pid, spec.end_grace);

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return system_error(errno);
    Descriptor out(executor, out_pipe->read.release());
    Descriptor err(executor, err_pipe->read.release());
    Descriptor exited(executor, pidfd);
    out.non_blocking(true);
    err.non_blocking(true);
    return Child(std::move(group), std::move(out), std::move(err), std::move(exited));
}

asio::awaitable<Result<int>> Child::wait() {
    for (;;) {
        auto reaped = group_->try_reap();
        if (!reaped) co_return reaped.error();
        if (*reaped) {
            ended_ = true;
            co_return exit_code_of(**reaped);
        }
        co_await exited_.async_wait(Descriptor::wait_read, asio::use_awaitable);
    }
}

void Child::kill_group() const {
    if (!ended_) group_->kill_group();
}

}  // namespace quorv::process
