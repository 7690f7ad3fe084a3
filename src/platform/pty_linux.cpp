/*
 * Starts a program on the slave side of a new pseudo terminal and gives the caller an object that
 * holds the master side and the child's pid. The parent prepares path, arguments and environment,
 * forks, and then waits on a pipe that tells a failed start from a successful exec. The child sets
 * up its session, streams and signals before it becomes the program. Afterwards the object writes,
 * resizes, signals and reaps; reaping and signalling by pid share one mutex, because a reaped pid
 * can be given to another process.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/pty.hpp"
#include "platform/web_heap.hpp"

extern char** environ;

namespace quorv::platform {

namespace {

std::string os_text(int err) {
    return std::strerror(err);
}

// The regular-file test matters because directories usually pass X_OK as well. stat follows
// symbolic links, so a link to a program counts.
bool executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The environment of the child: the process's own (without the web processes' settings) with
// `overrides` laid over it.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (is_web_process_entry(entry)) continue;
        const std::string_view key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : overrides) replaced = replaced || k == key;
        // An overridden entry is left out here and added below, so the program does not see two
        // values: with an override TERM=xterm, an inherited TERM=dumb is gone.
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [k, v] : overrides) {
        std::string entry;
        entry.reserve(k.size() + v.size() + 1);
        entry.append(k).append(1, '=').append(v);
        out.push_back(std::move(entry));
    }
    return out;
}

// The result points into `texts`, which must stay alive and unchanged until the exec. The closing
// null is how execve finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The child between fork and exec: only async-signal-safe calls. Reports a failure's errno
// through `report` and ends.
[[noreturn]] void report_and_exit(int report) {
    // Saved first, because write may change errno. The parent takes exactly one int as a failed
    // start. _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    const int err = errno;
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
}

[[noreturn]] void become_program(int slave, int master, int report, pid_t parent, const char* path,
                                 char* const* argv, char* const* envp) {
    auto fail = [report]() { report_and_exit(report); };
    // The program does not outlive the thread that started it (nor the process).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    // If the parent ended before prctl took effect, its death signal will not come any more; the
    // changed parent pid shows that. Nobody is left to read a report, so none is written.
    if (::getppid() != parent) ::_exit(127);
    ::close(master);
    // A new session comes first: only a session leader without a controlling terminal can take the
    // slave as its own in the next step. It also makes the child's pid the number of its session
    // and process group, which kill_session() relies on.
    if (::setsid() < 0) fail();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) fail();
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(slave, fd) < 0) fail();
    if (slave > 2) ::close(slave);
    // Dispositions and the mask the runtime set must not reach the program (an ignored SIGPIPE
    // survives exec).
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // SIGKILL and SIGSTOP cannot be changed; their failing calls are ignored.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    // Nothing of the application's stays open in the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, envp);
    // Reached only when execve failed. The report pipe still works here because close_range marked
    // the descriptors close-on-exec instead of closing them.
    report_and_exit(report);
}

class LinuxPtyChild final : public PtyChild {
  public:
    LinuxPtyChild(UniqueFd master, pid_t pid, UniqueFd exit_fd)
        : master_(std::move(master)), pid_(pid), exit_fd_(std::move(exit_fd)) {}

    pid_t pid() const override { return pid_; }
    int exit_fd() const override { return exit_fd_.get(); }

    Result<UniqueFd> clone_reader() override {
        // The duplicate shares the master's file status flags, so it comes out non-blocking
        // without a call of its own.
        const int fd = ::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return make_error(Errc::io, os_text(errno));
        return UniqueFd(fd);
    }

    Status write_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) override {
        std::size_t done = 0;
        // A failure says how far the write got: the bytes before it did reach the program.
        const auto failed = [&](Errc kind, const std::string& text) {
            return make_error(kind, text + " (" + std::to_string(done) + " of " +
                                        std::to_string(bytes.size()) + " bytes written)");
        };
        // `stall` bounds a single wait, not the whole call: each time some bytes go through, the
        // next wait starts afresh. If 4 of 10 bytes were taken and the terminal then stays full,
        // the failure ends with "(4 of 10 bytes written)".
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_.get(), bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return failed(Errc::io, os_text(errno));
            pollfd p{master_.get(), POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(stall.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return failed(Errc::io, os_text(errno));
            if (ready == 0) return failed(Errc::timeout, "the terminal takes no input");
            // Woken without room to write means a hang-up or an error on the terminal; going round
            // again would only spin.
            if ((p.revents & POLLOUT) == 0) return failed(Errc::io, os_text(EIO));
        }
        return ok_status();
    }

    Status resize(PtySize size) override {
        winsize ws{};
        ws.ws_row = size.rows;
        ws.ws_col = size.cols;
        // When the size really changes, the kernel sends SIGWINCH to the terminal's foreground
        // process group.
        if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return make_error(Errc::io, os_text(errno));
        return ok_status();
    }

    std::optional<PtyInputModes> input_modes() const override {
        termios modes{};
        if (::tcgetattr(master_.get(), &modes) != 0) return std::nullopt;
        return PtyInputModes{(modes.c_lflag & ECHO) != 0, (modes.c_lflag & ICANON) != 0};
    }

    Status kill_session() override {
        bool signalled = false;
        // Job groups of a shell share its session but not its process group.
        const std::vector<pid_t> members = session_members(pid_);
        for (pid_t member : members)
            if (member != pid_ && ::kill(member, SIGKILL) == 0) signalled = true;
        // Once the program is reaped its number stays taken only while its session or group has
        // members: without any, the number may belong to someone else by now.
        std::lock_guard lock(reap_mutex_);
        // The negative number addresses the whole process group led by the program.
        if ((!reaped_ || !members.empty()) && ::kill(-pid_, SIGKILL) == 0) signalled = true;
        if (!reaped_ && ::kill(pid_, SIGKILL) == 0) signalled = true;
        if (!signalled) return make_error(Errc::not_found, os_text(ESRCH));
        return ok_status();
    }

    // Gives the raw wait status: exit code 3 arrives as 3 * 256 = 768, death by SIGKILL as 9. When
    // try_reap() was first the result is none, and exit_status() has the value.
    std::optional<int> wait_exit() override {
        std::lock_guard lock(reap_mutex_);
        if (reaped_) return std::nullopt;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, 0);
            if (r == pid_) break;
            if (r < 0 && errno == EINTR) continue;
            reaped_ = true;  // not our child any more: nothing is left to wait for
            return std::nullopt;
        }
        reaped_ = true;
        status_ = status;
        return status;
    }

    bool try_reap() override {
        std::unique_lock lock(reap_mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;  // a waiter is reaping it
        if (reaped_) return true;
        int status = 0;
        // A result of 0 means the program still runs. ECHILD means it was reaped elsewhere: it
        // then counts as reaped, but status_ stays empty.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) status_ = status;
        if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
        return reaped_;
    }

    std::optional<int> exit_status() const override {
        std::lock_guard lock(reap_mutex_);
        return status_;
    }

  private:
    static std::vector<pid_t> session_members(pid_t session) {
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "stat");
            std::string line;
            // A process may end between the listing and this read; it is simply left out.
            if (!std::getline(in, line)) continue;
            // "pid (comm) state ppid pgrp session ...": the name may hold anything up to the last ')'.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            // For "812 (a) b) S 1 812 812" the text after the last ')' gives state S, parent 1,
            // group 812 and session 812.
            std::istringstream fields(line.substr(close + 1));
            std::string state;
            long ppid = 0, pgrp = 0, sid = 0;
            if (!(fields >> state >> ppid >> pgrp >> sid)) continue;
            if (sid == session) out.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return out;
    }

    UniqueFd master_;
    // Also the number of the program's session and of its first process group.
    pid_t pid_;
    UniqueFd exit_fd_;
    // Guards reaped_ and status_, and keeps the pid from being reaped between the check of reaped_
    // and the kill that follows it.
    mutable std::mutex reap_mutex_;
    bool reaped_ = false;
    std::optional<int> status_;
};

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // Returned without a look at the file, which is why start_in_pty() tests the result itself.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        // An empty element stands for the current directory: "/opt/bin::/bin" tries /opt/bin, then
        // ".", then /bin.
        const std::string_view dir = rest.substr(0, colon);
        const std::filesystem::path candidate =
            std::filesystem::path(dir.empty() ? std::string_view(".") : dir) / name;
        if (executable_file(candidate.string())) return candidate.string();
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::string login_shell() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null.
    // pw_shell points into `buffer`, so it is copied into the returned string.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_shell && *found->pw_shell)
        return found->pw_shell;
    return "/bin/sh";
}

Result<WakePipe> make_wake_pipe() {
    int fds[2];
    // With a non-blocking write end, waking a reader whose pipe is full fails at once instead of
    // holding up the waker; the bytes already there wake the reader anyway.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return make_error(Errc::io, os_text(errno));
    return WakePipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::variant<std::unique_ptr<PtyChild>, PtyStartError> start_in_pty(const PtyCommand& command, PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    int master_fd = -1;
    int slave_fd = -1;
    if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &ws) != 0)
        return PtyStartError{PtyStartStep::OpenPair, os_text(errno)};
    UniqueFd master(master_fd);
    UniqueFd slave(slave_fd);
    (void)::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    (void)::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);

    // The lookup uses this process's PATH; a PATH in command.env reaches only the program.
    const auto path = find_program(command.program);
    if (!path) return PtyStartError{PtyStartStep::Spawn, os_text(ENOENT)};
    if (!executable_file(*path))
        return PtyStartError{PtyStartStep::Spawn, os_text(access(path->c_str(), X_OK) != 0 ? errno : EACCES)};

    // Everything the child needs is built before the fork: after it only async-signal-safe calls.
    std::vector<std::string> argv_texts;
    // The program sees the name as it was given, not the resolved path, as its argv[0].
    argv_texts.push_back(command.program);
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = child_environment(command.env);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return PtyStartError{PtyStartStep::Spawn, os_text(errno)};
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return PtyStartError{PtyStartStep::Spawn, os_text(errno)};
    if (pid == 0)
        become_program(slave.get(), master.get(), report_write.get(), parent, path->c_str(), argv.data(),
                       envp.data());

    // The parent's copy has to go before the read: while any write end is open, a successful exec
    // would not show up as end of file and the read would hang.
    report_write.reset();
    slave.reset();
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report_read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    // A full int is the errno of a failed step, and the child is reaped here since no object will
    // do it. After a successful exec the close-on-exec pipe ends and read gives 0.
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return PtyStartError{PtyStartStep::Spawn, os_text(child_errno)};
    }
    // The reader and the writer share the master's file status: both work without blocking.
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
    // Where the call fails this holds -1, which exit_fd() passes on as "none".
    UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return std::unique_ptr<PtyChild>(
        std::make_unique<LinuxPtyChild>(std::move(master), pid, std::move(exit_fd)));
}

}  // namespace quorv::platform
