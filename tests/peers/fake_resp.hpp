// Test support: a scripted RESP server on 127.0.0.1 for what a real Redis 7.0 does not send:
// RESP3 kinds, module types, a Valkey INFO, infinite scores, and a server that accepts and never
// answers. It reads each command (an array of bulk strings) with its own small reader and answers
// the raw bytes scripted for it: first by the whole command ("TYPE doc"), then by its name
// ("INFO"); PING answers +PONG and anything else +OK. Bytes that are not a command (a TLS hello)
// get Redis's protocol error and the connection closed. It can hang up right after a reply, so a
// reply scripted short of its length is a server that closes in the middle of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/client_threads.hpp"

namespace quorv::testpeers {

// A hostile answer that goes on: `head` once, then `unit` `times` times (0: until the client hangs
// up or the peer stops), `pause` after each unit; then silence.
struct FakeRespStream {
    std::string head;
    std::string unit;
    std::size_t times = 0;
    std::chrono::milliseconds pause{0};
};

struct FakeRespOptions {
    // Command text (arguments joined by one space, the name in upper case) to the reply's bytes.
    std::map<std::string, std::string> replies;
    // Accept connections but never read or answer.
    bool stall = false;
};

class FakeResp {
  public:
    static std::unique_ptr<FakeResp> start(FakeRespOptions options);
    ~FakeResp();
    FakeResp(const FakeResp&) = delete;
    FakeResp& operator=(const FakeResp&) = delete;

    std::uint16_t port() const { return port_; }
    // Answer the command named `name` (upper case) with `stream`. Set before a client connects.
    void stream_on(std::string name, FakeRespStream stream);
    // Hang up right after answering the command named `name` (upper case).
    void hang_up_after(std::string name);
    // Every command received so far, as its scripting key.
    std::vector<std::string> received() const;
    // The bytes of hostile streams written so far.
    std::uint64_t streamed() const { return streamed_.load(); }

  private:
    FakeResp() = default;
    void serve(int fd);
    void write_stream(int fd, const FakeRespStream& stream);

    FakeRespOptions options_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<std::string> hang_up_after_;
    std::map<std::string, FakeRespStream> streams_;
    std::atomic<std::uint64_t> streamed_{0};
    // Last: its threads are joined before the members they use go.
    ClientThreads threads_;
};

}  // namespace quorv::testpeers
