/*
 * Plays the far side of the proxy tests: a loopback TCP server that runs a handler on its own
 * thread for each connection, helpers that read and write raw descriptors, and small tools for
 * temporary directories and child processes. TcpPeer keeps the accepted descriptors and their
 * threads under one mutex, and its destructor closes the descriptors once the threads are joined.
 * The read and write helpers try the call first and wait with poll only when it reports EAGAIN or
 * EINTR, up to a deadline fixed on entry. What they read before an end or a timeout is kept, so a
 * test can look at partial data.
 */
#include "peers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorv::ssh::test {

namespace {

using Clock = std::chrono::steady_clock;

bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out again in each round, so interrupted polls cannot stretch the
        // wait. Less than a millisecond rounds down to 0 and counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left));
        // A hang-up or an error also makes poll return a positive count; the caller's next read or
        // send then reports it.
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

}  // namespace

TcpPeer::TcpPeer(std::function<void(int)> handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back below. Tests
    // that run at the same time therefore do not compete for a port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("the fake proxy could not bind to 127.0.0.1");
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void TcpPeer::accept_loop() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit lets the loop look at stop_ regularly even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        // When the handler ends, the socket is shut down but not closed. The client sees the end
        // of the stream, while the descriptor number stays taken, so the destructor cannot hit an
        // unrelated file that reused it.
        threads_.emplace_back([this, fd] {
            handler_(fd);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

TcpPeer::~TcpPeer() {
    // The order matters. Once the acceptor is joined no new thread can appear; shutting the
    // sockets down then wakes handlers blocked in a read, so that the joins can finish; the
    // descriptors are closed last, when no handler uses them.
    stop_ = true;
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    for (int fd : open_fds_) ::close(fd);
    ::close(listen_fd_);
}

std::function<void(int)> echo_handler(std::string banner) {
    return [banner](int fd) {
        if (!banner.empty() && !write_all(fd, banner)) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            if (!write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
        }
    };
}

bool write_all(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the whole test program.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // send works on sockets only, so a pipe or another descriptor falls back to write. If that
        // write fails, errno now holds its own error, and the check below decides between waiting
        // and giving up.
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, bytes.data(), bytes.size());
            if (w > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(w));
                continue;
            }
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// The count is the total size of the result, including what it held on entry: with 5 bytes present
// and a count of 15, 10 are read. The call never asks for more than that, so later bytes stay in
// the descriptor.
bool read_exact(int fd, std::string& out, std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    while (out.size() < count) {
        const std::size_t want = std::min(sizeof buffer, count - out.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLIN, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// The whole text is searched after each read, so a delimiter split over two reads is found. The
// result may run on past the delimiter, and it lacks one when the stream ended or the time ran
// out.
std::string read_until(int fd, std::string_view delimiter, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string out;
    char buffer[4096];
    while (out.find(delimiter) == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLIN, deadline)) break;
            continue;
        }
        break;
    }
    return out;
}

std::string read_to_end(int fd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLIN, deadline)) break;
            continue;
        }
        break;
    }
    return out;
}

// Surplus bytes were received first, so they come before anything still in the descriptor. If they
// already cover the count, nothing is read.
std::string read_through(Transport& transport, std::size_t count) {
    std::string out = transport.surplus.substr(0, count);
    read_exact(transport.fd.get(), out, count);
    return out;
}

std::string echo_through(Transport& transport, std::string_view message) {
    if (!write_all(transport.fd.get(), message)) return "(write failed)";
    std::string out;
    read_exact(transport.fd.get(), out, message.size());
    return out;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-proxy-XXXXXX").string();
    // mkdtemp fills in the X characters in place. On failure path_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ChildPeer::ChildPeer(std::vector<std::string> argv) {
    // The pointers refer to the strings in argv, which live until the constructor returns, and
    // execvp needs the null entry at the end.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child gets /dev/null for its three standard streams. If the program cannot be
        // started it leaves with _exit, which does not run the exit handlers copied from the test
        // process.
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

ChildPeer::~ChildPeer() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting collects the killed child, which would otherwise remain as a zombie.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Each try uses a new socket. A successful probe is a real connection that is closed at once,
    // so the server sees one client more.
    while (Clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one is taken. In "12 (a) b) S 1" the state is the S two characters after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    // A zombie still has its entry in /proc, but it has ended and counts as not alive.
    return line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::vector<pid_t> child_pids() {
    std::vector<pid_t> out;
    // The system lists a child under the thread that started it, so the lists of all threads are
    // joined.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        pid_t pid;
        while (children >> pid) out.push_back(pid);
    }
    return out;
}

}  // namespace quorv::ssh::test
