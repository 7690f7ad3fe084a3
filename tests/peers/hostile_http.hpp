// Test support: a hostile HTTP/1.1 server on a Unix socket (an engine API) or on 127.0.0.1 (a
// feed), answering every request it reads in one bad way: bytes that are no HTTP, a 2^31
// Content-Length it never sends, a header line without end, a chunked body without end, an answer
// dripped one byte a second, JSON nested far deeper than any answer, or nothing at all. Each
// client is served on a thread of its own until it hangs up or the server stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "peers/client_threads.hpp"

namespace quorv::testpeers {

enum class HostileAnswer {
    garbage,       // bytes that are no HTTP answer, then silence
    huge_length,   // "Content-Length: 2147483648", one byte of body, then silence
    endless_line,  // a header line that never ends
    endless_body,  // a chunked JSON array that never ends, as fast as it is read
    drip,          // a small complete answer, one byte per second
    deep_json,     // a complete answer: 200 000 nested arrays
    silent,        // reads the request, answers nothing
};

class HostileHttp {
  public:
    // Listens on `socket_path` (removed first when it exists).
    static std::unique_ptr<HostileHttp> on_unix_socket(std::filesystem::path socket_path,
                                                       HostileAnswer answer);
    // Listens on 127.0.0.1 at a free port.
    static std::unique_ptr<HostileHttp> on_loopback(HostileAnswer answer);
    ~HostileHttp();
    HostileHttp(const HostileHttp&) = delete;
    HostileHttp& operator=(const HostileHttp&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}" for a loopback server.
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Requests whose head was read.
    std::size_t requests() const { return requests_.load(); }
    // Clients whose serving ended: they hung up (or the server stopped).
    std::size_t ended() const { return ended_.load(); }

  private:
    explicit HostileHttp(HostileAnswer answer) : answer_(answer) {}
    void serve(int fd);

    HostileAnswer answer_;
    std::filesystem::path socket_path_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> requests_{0};
    std::atomic<std::size_t> ended_{0};
    // Last: its threads are joined before the members they use go.
    ClientThreads threads_;
};

}  // namespace quorv::testpeers
