/*
 * Signals and reaps a child through its process group, and opens pipes for it. A negative pid
 * passed to kill() addresses the whole group, so the child's own descendants there are reached
 * too.
 */
#include "platform/group_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quorv::platform {

GroupChild::~GroupChild() {
    if (pid_ <= 0) return;
    if (grace_.count() > 0 && ::kill(-pid_, SIGTERM) == 0) {
        const auto until = std::chrono::steady_clock::now() + grace_;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            // Polling every 20 ms lets a child that ends early cut the grace short. An error other
            // than EINTR means there is nothing left to wait for.
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_ || (got < 0 && errno != EINTR)) {
                ::kill(-pid_, SIGKILL);  // what the child left behind in its group
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void GroupChild::kill_group() const {
    ::kill(-pid_, SIGKILL);
}

bool GroupChild::ask_group_to_end() const {
    return pid_ > 0 && ::kill(-pid_, SIGTERM) == 0;
}

Result<std::optional<int>> GroupChild::try_reap() {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got < 0) return make_error(Errc::io, std::strerror(errno));
    if (got == 0) return std::optional<int>{};
    // Once reaped, the pid may be reused by the system; -1 keeps the destructor from signalling a
    // stranger.
    pid_ = -1;
    return std::optional<int>{status};
}

Result<Pipe> open_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(Errc::io, std::strerror(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace quorv::platform
