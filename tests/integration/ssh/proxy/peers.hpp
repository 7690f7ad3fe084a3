// Peers for the proxy tests: TCP servers on 127.0.0.1 driven by a handler per connection, real
// proxy programs started as children, and blocking helpers to talk through a Transport.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peers/process.hpp"
#include "ssh/base/transport.hpp"

namespace quorv::ssh::test {

using namespace std::chrono_literals;

// Listens on 127.0.0.1 (an ephemeral port); runs `handler` on its own thread for every accepted
// connection and closes the connection when it returns. Dropping the peer stops everything.
class TcpPeer {
  public:
    explicit TcpPeer(std::function<void(int fd)> handler);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

  private:
    void accept_loop();

    std::function<void(int)> handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Sends `banner` first (when not empty), then echoes everything back.
std::function<void(int)> echo_handler(std::string banner = {});

// Blocking I/O with a time limit (descriptors may be non-blocking). False on timeout, EOF or error.
bool write_all(int fd, std::string_view bytes, std::chrono::milliseconds limit = 30s);
bool read_exact(int fd, std::string& out, std::size_t count, std::chrono::milliseconds limit = 30s);
// Reads until `delimiter` has arrived (everything read so far is returned, maybe more).
std::string read_until(int fd, std::string_view delimiter, std::chrono::milliseconds limit = 30s);
// Reads until the peer closes (or the limit).
std::string read_to_end(int fd, std::chrono::milliseconds limit = 30s);

// The first `count` bytes that the SSH session would read from `transport`: its surplus first.
std::string read_through(Transport& transport, std::size_t count);
// Writes `message` and reads as many bytes back (after `skip` bytes such as a banner).
std::string echo_through(Transport& transport, std::string_view message);

// A private folder under the system's temporary folder, removed with everything in it when dropped.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

using testpeers::free_port;

// A program started for a test (stdout and stderr to /dev/null), killed and reaped when dropped.
class ChildPeer {
  public:
    explicit ChildPeer(std::vector<std::string> argv);
    ~ChildPeer();
    ChildPeer(const ChildPeer&) = delete;
    ChildPeer& operator=(const ChildPeer&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Waits until something accepts connections on 127.0.0.1:port.
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Whether `pid` still runs (a zombie counts as gone).
bool process_alive(pid_t pid);
// The ids of this process's children (all threads).
std::vector<pid_t> child_pids();

}  // namespace quorv::ssh::test
