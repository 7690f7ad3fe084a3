// A scripted HTTP server on a Unix socket for the HTTP/1.1 client's tests: each accepted connection
// runs the test's script on its own thread with blocking reads and writes, and the script reads the
// request heads itself (nothing here parses HTTP the way the client does).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorv::net::testing {

// One accepted connection.
class ScriptConnection {
  public:
    explicit ScriptConnection(int fd) : fd_(fd) {}
    // The next request head (up to and with the blank line), or "" when the client closed first.
    std::string read_head();
    // Exactly `n` bytes, or fewer when the client closed first.
    std::string read_exact(std::size_t n);
    // Writes all of `bytes`; false when the client has gone.
    bool write(const std::string& bytes);
    // Closes both directions (the client sees the end of the stream).
    void close();

  private:
    int fd_;
    std::string pending_;  // read past the last head
};

class ScriptServer {
  public:
    using Script = std::function<void(ScriptConnection&, std::size_t index)>;

    // Listens on a fresh socket in a fresh folder; `script` serves connection number `index`
    // (0, 1, ...).
    explicit ScriptServer(Script script);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    std::string socket_path() const { return (dir_ / "http.sock").string(); }
    std::size_t accepted() const { return accepted_.load(); }
    // Every head the scripts read, in order.
    std::vector<std::string> heads() const;
    void record(std::string head);

  private:
    void accept_loop();

    std::filesystem::path dir_;
    int listen_fd_ = -1;
    Script script_;
    std::atomic<std::size_t> accepted_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace quorv::net::testing
