// Echo peers for tests that carry bytes somewhere: each echoes what a connection sends, one
// connection at a time, on a thread of its own until it is dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <thread>

namespace quorv::testpeers {

// Listens on a listening socket it owns and echoes every accepted connection.
class EchoListener {
  public:
    EchoListener(const EchoListener&) = delete;
    EchoListener& operator=(const EchoListener&) = delete;

  protected:
    // Takes a bound, listening socket.
    explicit EchoListener(int fd);
    ~EchoListener();

  private:
    int fd_ = -1;
    std::thread thread_;
};

// On 127.0.0.1 at a port of the kernel's choice.
class EchoServer : public EchoListener {
  public:
    EchoServer();
    std::uint16_t port() const { return port_; }

  private:
    explicit EchoServer(int fd);
    std::uint16_t port_ = 0;
};

// On a Unix socket at `path`.
class UnixEcho : public EchoListener {
  public:
    explicit UnixEcho(const std::filesystem::path& path);
};

}  // namespace quorv::testpeers
