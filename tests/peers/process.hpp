// Test support: child processes that tests start and stop by their own pid, and small helpers
// for free local ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorv::testpeers {

struct RunResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a program to its end (argv[0] is looked up in PATH).
RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A child process that is killed (SIGTERM, then SIGKILL) and reaped when dropped.
class Child {
  public:
    Child() = default;
    // Starts argv with `env` added to the environment; output goes to `log_file` (or /dev/null).
    static Child start(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env = {},
                       const std::filesystem::path& log_file = {});
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    pid_t pid() const { return pid_; }
    bool running();
    void stop();
    // SIGKILL at once (no chance to finish anything), then reaped.
    void kill_now();

  private:
    pid_t pid_ = -1;
};

// Processor seconds (user and system) used so far by the process or thread whose /proc stat file is
// `stat_path` (/proc/<pid>/stat, /proc/self/task/<tid>/stat); 0 when it cannot be read.
double cpu_seconds(const std::filesystem::path& stat_path);

// The whole of the file at `path` (empty when it cannot be read): a peer's log for a failure's
// message, a key file, a process's command line.
std::string read_file(const std::filesystem::path& path);

// How long a test peer may take to start listening on a loaded machine (another build beside the
// tests): a bound for a peer that does not come up, never waited out by one that does.
inline constexpr std::chrono::seconds kPeerStartLimit{60};

// A TCP port on 127.0.0.1 for a test's server, kept for this process until it exits: nothing
// listens on it, it lies outside the kernel's range for the local ends of connections (so no
// connection takes it and a connect to it never meets itself), and a lock file keeps every other
// test process off it, so that tests running side by side never start servers on one port.
std::uint16_t free_port();
// Waits until something accepts connections on 127.0.0.1:port.
bool wait_listening(std::uint16_t port, std::chrono::milliseconds limit = kPeerStartLimit);
// A blocking TCP connection to 127.0.0.1:port; -1 on failure.
int connect_local(std::uint16_t port);
// Waits until something accepts connections on the Unix socket at `path`. A server binds its socket
// (the file appears) before it listens, so the file alone says nothing: a connection in between is
// refused.
bool wait_accepting(const std::filesystem::path& path, std::chrono::milliseconds limit = kPeerStartLimit);

// A fresh folder under the system's temporary folder, removed when dropped.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "quorv-peers");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace quorv::testpeers
