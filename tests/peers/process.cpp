/*
 * Starts programs by fork and exec, stops and reaps them, and gives tests helpers for waiting on
 * sockets, temporary folders and /proc figures. run and Child::start both prepare an ExecPlan,
 * fork, and let exec_child wire the descriptors; run then drains the output and waits, while
 * Child::start hands back an object that owns the pid. In a Child, a pid_ above 0 stands for a
 * process not yet reaped, and -1 for nothing to signal; whichever of running, stop and kill_now
 * reaps the process resets it.
 */
#include "peers/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace quorv::testpeers {
namespace {

// Everything the child needs is built before the fork: between fork and exec a threaded parent's
// child may only make async-signal-safe calls (an allocation there can wait forever on a lock another
// thread held at the fork, as under AddressSanitizer).
struct ExecPlan {
    ExecPlan(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const auto eq = entry.find('=');
            // An inherited variable that env also sets is left out, so the child sees one value:
            // with env {PATH: /bin}, the test's own PATH entry is skipped here and PATH=/bin is
            // added below.
            if (eq != std::string_view::npos && env.count(std::string(entry.substr(0, eq)))) continue;
            entries.emplace_back(entry);
        }
        for (const auto& [k, v] : env) {
            std::string entry = k;
            entry += '=';
            entry += v;
            entries.push_back(std::move(entry));
        }
        // Pointers are taken only once entries is complete: a growing vector moves its strings,
        // and short ones keep their text inside the object.
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    std::vector<char*> args;
    std::vector<std::string> entries;
    std::vector<char*> envp;
};

// argv[0] is looked up in the test's own PATH, not in the one envp carries. A failed exec ends in
// _exit(127), which skips the exit handlers and unflushed output copied from the test; run reports
// it as status 127.
[[noreturn]] void exec_child(const ExecPlan& plan, int out_fd) {
    if (out_fd >= 0) {
        ::dup2(out_fd, 1);
        ::dup2(out_fd, 2);
    }
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execvpe(plan.args[0], plan.args.data(), plan.envp.data());
    ::_exit(127);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const ExecPlan plan(argv, env);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        int fd = ::dup(pipe_fds[1]);
        exec_child(plan, fd);
    }
    ::close(pipe_fds[1]);
    RunResult result;
    char buffer[4096];
    // The output is read to its end before waitpid, because a child facing a full pipe would block
    // while the parent waited for it. The end comes when every holder of the write end has closed
    // it, so a background process that keeps the output open keeps run waiting.
    for (;;) {
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Child Child::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& log_file) {
    // Appending keeps what an earlier process wrote, so a restarted server adds to the same log.
    int out = ::open(log_file.empty() ? "/dev/null" : log_file.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const ExecPlan plan(argv, env);
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::dup(out);
        exec_child(plan, fd);
    }
    if (out >= 0) ::close(out);
    Child child;
    child.pid_ = pid;
    return child;
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process being moved in is already running by now, so a caller that needs the old one
        // gone first must stop it before calling start.
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}
Child::~Child() {
    stop();
}

bool Child::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // Once reaped, the pid can go to an unrelated process, so it is forgotten here and a later
        // signal cannot hit a stranger. The exit status is not kept.
        pid_ = -1;
        return false;
    }
    return true;
}

void Child::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 100 checks 20 ms apart give the process about 2 seconds after SIGTERM before SIGKILL
    // follows.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void Child::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int connect_local(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool wait_listening(std::uint16_t port, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int fd = connect_local(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool wait_accepting(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto text = path.string();
    // The path and its closing zero byte must fit sun_path; a longer one fails at once instead of
    // after the limit.
    if (text.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        if (accepted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp writes over the six X in place, so path_ is taken from pattern after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double cpu_seconds(const std::filesystem::path& stat_path) {
    std::ifstream in(stat_path);
    std::string line;
    std::getline(in, line);
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The text starts after the last ')' and a space, so counting begins at field 3, the process
    // state. With utime 250, stime 50 and 100 ticks a second the result is 3.0.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);  // utime, stime
        if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace quorv::testpeers
