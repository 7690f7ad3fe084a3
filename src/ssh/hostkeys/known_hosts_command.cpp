/*
 * Runs a program without a shell and collects its standard output under a time limit and a size
 * limit. The output and error pipes are drained together until both close, then the program is
 * waited for, and both phases share one deadline. Going over either limit kills the whole process
 * group and reaps the program before the error is returned. Output is handed back only for exit
 * status 0.
 */
#include "ssh/hostkeys/known_hosts_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process/spawn.hpp"

namespace quorv::ssh::hostkeys {

namespace {

// A pipe whose ends close themselves.
struct Pipe {
    // -1 means there is nothing to close. Code that closes an end early must set it back to -1, or
    // the destructor would close a number that may by then belong to another descriptor.
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

Error run_error(std::string text) {
    return Error{std::move(text)};
}

// Turns a waitpid status into words: a program that returned 3 gives "exited with exit code: 3",
// one ended by SIGKILL "killed by signal 9".
std::string exit_text(int status) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return fmt::format("exited with exit code: {}", code);
    }
    if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
    return fmt::format("exited with status {:#x}", static_cast<unsigned>(status));
}

}  // namespace

Result<std::string> run_known_hosts_program(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds limit) {
    if (argv.empty()) return run_error("nothing to run");
    Pipe out_pipe;
    Pipe err_pipe;
    std::array<int, 2> fds{};
    // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; the child
    // gets its streams through the spawn below.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        return run_error(fmt::format("{}: {}", argv[0], std::strerror(errno)));
    out_pipe.read = fds[0];
    out_pipe.write = fds[1];
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        return run_error(fmt::format("{}: {}", argv[0], std::strerror(errno)));
    err_pipe.read = fds[0];
    err_pipe.write = fds[1];

    // A group of its own, so that a command that times out is killed with its children; signals at
    // their defaults and nothing of ours beyond the three streams (no socket or file of another
    // connection leaks into it).
    auto spawned = process::spawn(process::SpawnSpec{.program = argv[0],
                                                     .argv = argv,
                                                     .in = process::Stdio::null_device(),
                                                     .out = process::Stdio::descriptor(out_pipe.write),
                                                     .err = process::Stdio::descriptor(err_pipe.write)});
    if (!spawned) return run_error(fmt::format("{}: {}", argv[0], spawned.error().message));
    const pid_t pid = *spawned;
    ::close(out_pipe.write);
    // The parent must drop its copies of the writing ends: while one is open here, the reads would
    // never see the end of the stream and each run would last until the deadline.
    out_pipe.write = -1;
    ::close(err_pipe.write);
    err_pipe.write = -1;

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    bool too_much = false;
    std::array<pollfd, 2> polls{pollfd{out_pipe.read, POLLIN, 0}, pollfd{err_pipe.read, POLLIN, 0}};
    int open_streams = 2;
    // Ends when every holder of the writing ends has closed them, so a background child that
    // inherited one keeps the loop going up to the deadline.
    while (open_streams > 0) {
        // Worked out anew on each round, so interrupted or partial waits do not extend the limit.
        // The cast rounds down: less than one millisecond left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (auto& p : polls) {
            // POLLHUP can arrive while data is still in the pipe, so it leads to a read as well;
            // only a read of 0 bytes, or an error other than EINTR, ends the stream.
            if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            std::array<char, 65536> buffer{};
            const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
            if (n > 0) {
                // Standard error is read only so that the program never blocks on it.
                if (p.fd == out_pipe.read) output.append(buffer.data(), static_cast<std::size_t>(n));
                // Output of exactly the limit still passes. As the test follows each read, the
                // text held exceeds the limit by at most one buffer.
                too_much = output.size() > kKnownHostsCommandOutputLimit;
            } else if (n == 0 || errno != EINTR) {
                // poll ignores entries with a negative descriptor, so a finished stream stays in
                // the array without waking the loop again. The descriptor itself is closed by its
                // Pipe.
                p.fd = -1;
                --open_streams;
            }
        }
        if (too_much) break;
    }
    int status = 0;
    // A program that closed its output may still run: it gets the rest of the limit to end.
    while (!timed_out && !too_much) {
        // WNOHANG keeps the wait from blocking past the deadline; the loop looks again every 5 ms.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        ::usleep(5000);
    }
    if (timed_out || too_much) {
        ::kill(-pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait is short; without it the killed program
        // would remain as a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (too_much) {
        // The shift turns bytes into MiB: 67108864 >> 20 is 64.
        return run_error(fmt::format("printed more than {} MiB, far more than the lines of one host",
                                     kKnownHostsCommandOutputLimit >> 20));
    }
    if (timed_out)
        return run_error(
            fmt::format("did not end within {:g} seconds", std::chrono::duration<double>(limit).count()));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
    return run_error(exit_text(status));
}

}  // namespace quorv::ssh::hostkeys
