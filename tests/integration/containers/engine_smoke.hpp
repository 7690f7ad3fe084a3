// The smoke checks both real engines pass through the HTTP/1.1 client on their Unix socket: the
// version answer, a busybox container that prints lines and its logs, and an exec whose output
// comes on the connection the engine takes over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "core/result.hpp"
#include "net/http1_client.hpp"

namespace quorv::containers_test {

// A client and a small runtime for one engine's socket, with blocking helpers for the tests.
class EngineProbe {
  public:
    explicit EngineProbe(std::filesystem::path socket_path);
    ~EngineProbe();

    struct Answer {
        unsigned status = 0;
        std::optional<std::string> content_type;
        std::string body;
    };
    struct Taken {
        unsigned status = 0;
        std::optional<std::string> content_type;
        std::string bytes;  // the leftover and everything read until the engine closed
    };

    Result<Answer> call(const std::string& method, const std::string& target, const std::string& body = "");
    // POST `target` (asking for an upgrade when `ask_upgrade`), then reads the taken-over stream to
    // its end.
    Result<Taken> take_over(const std::string& target, const std::string& body, bool ask_upgrade);
    // A JSON body's value (ADD_FAILURE and null when it is not JSON).
    static boost::json::value json(const std::string& body);
    std::size_t idle_count() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct Lanes {
    std::string out;
    std::string err;
    bool well_formed = true;
};
// Splits 8-byte framed output (lane byte, 3 zero bytes, big-endian length) into its lanes.
Lanes demultiplex(const std::string& framed);

// The checks, each a GoogleTest body run against `probe`; `prefix` is an API version path
// ("/v1.41", "/v4.0.0/libpod").
//
// Containers with and without a terminal print lines; `framed_type` and `tty_type` are the
// Content-Types the engine gives their logs (nullopt: none).
void check_container_prints_and_logs(EngineProbe& probe, const std::string& prefix, const std::string& image,
                                     const std::optional<std::string>& framed_type,
                                     const std::optional<std::string>& tty_type);
// An exec with and without a terminal, started with and without asking for an upgrade; the exec is
// made and started under `exec_prefix`.
void check_exec_streams(EngineProbe& probe, const std::string& prefix, const std::string& exec_prefix,
                        const std::string& image);

}  // namespace quorv::containers_test
