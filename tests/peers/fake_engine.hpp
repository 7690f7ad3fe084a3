// Test support: a scripted Docker Engine API server on a Unix socket, for what the real engines
// will not show (versions around 1.53, odd list answers, error statuses). It reads each request
// with its own small reader (request line, headers, a Content-Length body) and answers what is
// scripted for the request's method and target ("GET /v1.53/containers/json?all=true&size=false"),
// else 404 with {"message":"page not found"}. Answers carry Content-Length and keep the connection
// open; a status without a body (204, 304) sends none. A streamed answer (a log that is followed)
// is written in chunks as its maker gives them; each write waits while the client does not read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/client_threads.hpp"

namespace quorv::testpeers {

struct FakeEngineAnswer {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
};

// An answer whose body is made while it is sent (Transfer-Encoding: chunked): `next` gives each
// piece, nullopt at the end of the body. It may wait (for a container to "stop"), but should give
// up once `stopping` is set (the engine is being dropped).
struct FakeEngineStream {
    unsigned status = 200;
    std::string content_type;  // empty: no Content-Type
    std::function<std::optional<std::string>(const std::atomic<bool>& stopping)> next;
};

struct FakeEngineOptions {
    // "METHOD target" to its answer.
    std::map<std::string, FakeEngineAnswer> answers;
};

// "METHOD target" to a streamed answer (looked up before the options' answers).
using FakeEngineStreams = std::map<std::string, FakeEngineStream>;

// One multiplexed log frame as an engine writes it: the lane (1 standard output, 2 standard
// error), three zero bytes, the payload's length big-endian, the payload.
std::string fake_log_frame(std::uint8_t lane, std::string_view payload);

class FakeEngine {
  public:
    // Listens on `socket_path` (removed first when it exists).
    static std::unique_ptr<FakeEngine> start(std::filesystem::path socket_path, FakeEngineOptions options,
                                             FakeEngineStreams streams = {});
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }
    // Every request received so far, as "METHOD target".
    std::vector<std::string> received() const;

  private:
    FakeEngine() = default;
    void serve(int fd);
    bool stream_answer(int fd, const FakeEngineStream& stream);

    std::filesystem::path socket_path_;
    FakeEngineOptions options_;
    FakeEngineStreams streams_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    // Last: its threads are joined before the members they use go.
    ClientThreads threads_;
};

}  // namespace quorv::testpeers
