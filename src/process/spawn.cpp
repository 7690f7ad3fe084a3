#include "process/spawn.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace quorv::process {

namespace {

Error system_error(int code) {
    return make_error(ErrorKind{Errc::io, kSystemErrorDomain, code}, std::strerror(code));
}

// A descriptor closed when it goes out of scope.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A descriptor of ours numbered 3 or above (the lowest free number may be a standard stream's
// when this process was started without one), so that placing the child's streams leaves it be.
int above_two(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// posix_spawn's two attribute objects, released whatever happens.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
};

// The argument and environment vectors execve takes, pointing into the SpawnSpec's own strings.
struct Vectors {
    std::vector<char*> argv;
    std::vector<char*> envp;
    char** envp_or_ours = nullptr;

    explicit Vectors(const SpawnSpec& spec) {
        if (spec.argv.empty()) argv.push_back(const_cast<char*>(spec.program.c_str()));
        for (const std::string& w : spec.argv) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        if (spec.env) {
            for (const std::string& e : *spec.env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            envp_or_ours = envp.data();
        } else {
            envp_or_ours = environ;
        }
    }
};

// The descriptor each of the three streams takes, moved above 2 where a given one sits on a
// stream number another stream is placed on first (a socket handed over as descriptor 1 while
// standard input becomes something else).
struct Placed {
    std::array<Stdio, 3> streams;
    std::array<OwnedFd, 3> copies;
};

Status place_above_two(const SpawnSpec& spec, Placed& placed) {
    placed.streams = {spec.in, spec.out, spec.err};
    for (std::size_t i = 0; i < 3; ++i) {
        Stdio& s = placed.streams[i];
        if (s.kind != Stdio::Kind::descriptor || s.fd > 2 || s.fd == static_cast<int>(i)) continue;
        const int copy = ::fcntl(s.fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return system_error(errno);
        placed.copies[i].fd = copy;
        s.fd = copy;
    }
    return ok_status();
}

Result<pid_t> spawn_posix(const SpawnSpec& spec, const std::array<Stdio, 3>& streams) {
    Vectors vectors(spec);
    SpawnSetup setup;
    for (int n = 0; n < 3; ++n) {
        const Stdio& s = streams[static_cast<std::size_t>(n)];
        if (s.kind == Stdio::Kind::null) {
            ::posix_spawn_file_actions_addopen(&setup.actions, n, "/dev/null", n == 0 ? O_RDONLY : O_WRONLY,
                                               0);
        } else if (s.kind == Stdio::Kind::descriptor) {
            // The same number on both sides keeps it and clears its close-on-exec.
            ::posix_spawn_file_actions_adddup2(&setup.actions, s.fd, n);
        }
    }
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!spec.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd.c_str());
    sigset_t none;
    ::sigemptyset(&none);
    sigset_t every;
    ::sigfillset(&every);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    ::posix_spawnattr_setsigdefault(&setup.attr, &every);
    ::posix_spawnattr_setpgroup(&setup.attr, 0);
    ::posix_spawnattr_setflags(&setup.attr,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr,
                                      vectors.argv.data(), vectors.envp_or_ours);
    if (spawned != 0) return system_error(spawned);
    return pid;
}

// Everything below runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_forked(const char* program, char* const* argv, char* const* envp, const char* cwd,
                              const std::array<Stdio, 3>& streams, int null_fd, int report_fd, pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto report = [&](int code) {
        (void)!::write(report_fd, &code, sizeof code);
        ::_exit(127);
    };
    if (::getppid() != parent) ::_exit(127);  // the starter went before the line above

    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    for (int n = 0; n < 3; ++n) {
        const Stdio& s = streams[static_cast<std::size_t>(n)];
        const int from = s.kind == Stdio::Kind::null ? null_fd : s.fd;
        if (s.kind == Stdio::Kind::inherit) continue;
        if (from == n) {
            if (::fcntl(n, F_SETFD, 0) != 0) report(errno);
        } else if (::dup2(from, n) != n) {
            report(errno);
        }
    }
    // Whatever another thread opened without close-on-exec goes at the exec too; the report pipe
    // with it, which tells the starter that the exec went through.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) report(errno);
    if (cwd != nullptr && ::chdir(cwd) != 0) report(errno);
    ::execve(program, argv, envp);
    report(errno);
    ::_exit(127);
}

Result<pid_t> spawn_forked(const SpawnSpec& spec, const std::array<Stdio, 3>& streams) {
    Vectors vectors(spec);
    const std::string cwd = spec.cwd.string();
    OwnedFd null_fd(above_two(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (null_fd.fd < 0) return system_error(errno);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return system_error(errno);
    OwnedFd report_read(fds[0]);
    OwnedFd report_write(above_two(fds[1]));
    if (report_write.fd < 0) return system_error(errno);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return system_error(errno);
    if (pid == 0) {
        exec_forked(spec.program.c_str(), vectors.argv.data(), vectors.envp_or_ours,
                    cwd.empty() ? nullptr : cwd.c_str(), streams, null_fd.fd, report_write.fd, parent);
    }
    ::setpgid(pid, pid);  // here too, so that the group exists before anyone signals it
    report_write.reset();
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report_read.fd, &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return system_error(child_errno);
    }
    return pid;
}

}  // namespace

Result<pid_t> spawn(const SpawnSpec& spec) {
    Placed placed;
    if (auto moved = place_above_two(spec, placed); !moved) return moved.error();
    return spec.end_with_starter ? spawn_forked(spec, placed.streams) : spawn_posix(spec, placed.streams);
}

}  // namespace quorv::process
