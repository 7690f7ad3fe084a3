// The engine API client: the HTTP/1.1 client on an engine's streams, the API version its
// requests go under (1.53 until the engine reports a lower one), and the time limits of its
// requests: 120 seconds up to the response header, and for an answer read whole 120 seconds up to
// its last byte ("The engine did not answer within 120 s.").
//
//   auto client = EngineClient::on_local_socket("/run/podman/podman.sock");
//   auto answer = co_await client->send("GET", "/containers/json?all=true");  // /v1.53/containers/...
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "container/engine_transport.hpp"
#include "core/result.hpp"
#include "net/http1_client.hpp"

namespace quorv::container {

// A Docker Engine API version, major.minor.
struct ApiVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    friend auto operator<=>(const ApiVersion&, const ApiVersion&) = default;
    std::string text() const { return std::to_string(major) + "." + std::to_string(minor); }
};

inline constexpr ApiVersion kStartApiVersion{1, 53};
inline constexpr std::chrono::seconds kEngineRequestLimit{120};
// An answer read whole, from connecting to its last byte: an engine that drips its answer is
// given up on.
inline constexpr std::chrono::seconds kEngineAnswerTotal{120};
// A transfer (a file or folder read from a container) goes on while bytes come, and ends after
// this long without any.
inline constexpr std::chrono::seconds kEngineTransferStall{60};

// The time limits of one client's requests (shorter ones in tests).
struct EngineLimits {
    std::chrono::seconds answer_total = kEngineAnswerTotal;
    std::chrono::seconds transfer_stall = kEngineTransferStall;
};

// "The engine did not answer within {total} s.": an answer read whole that had not ended in time.
std::string engine_no_answer(std::chrono::seconds total);
// The Host header of every request: the name never reaches a resolver.
inline constexpr std::string_view kEngineHostName = "engine";

// "1.41" (digits, one dot, digits; nothing else) as a version; nullopt for any other text.
std::optional<ApiVersion> parse_api_version(std::string_view text);

class EngineClient {
  public:
    // Connections to the Unix socket at `path` on this machine.
    static std::shared_ptr<EngineClient> on_local_socket(std::string path, EngineLimits limits = {});
    // Connections opened by `transport` on a remote host.
    static std::shared_ptr<EngineClient> on_transport(std::shared_ptr<EngineTransport> transport,
                                                      EngineLimits limits = {});

    // `target` (path and query, already encoded) under the current API version ("/v1.53" first).
    // A target given with a scheme and host ("http://x/version") goes out with its path alone.
    // The answer must have come whole within the limits' total, however its body is read (so also
    // every request sent through http() that names no total of its own).
    boost::asio::awaitable<Result<net::Http1Response>> send(std::string method, std::string target,
                                                            std::string body = {}) const;
    // For an answer read as it comes (a followed log): only its header has a time limit.
    boost::asio::awaitable<Result<net::Http1Response>> follow(std::string method, std::string target) const;
    // For a transfer: read as it comes, ended after the limits' stall without a byte.
    boost::asio::awaitable<Result<net::Http1Response>> transfer(std::string method, std::string target) const;
    // `target` as it is, with no version before it (the version check itself).
    boost::asio::awaitable<Result<net::Http1Response>> send_unversioned(std::string method,
                                                                        std::string target) const;
    // For attach and exec starts (asking for the upgrade with "Connection: Upgrade" and "Upgrade:
    // tcp"): the connection taken over on 101 or a 2xx. That connection serves no further request.
    boost::asio::awaitable<Result<net::Http1Upgrade>> upgrade(std::string method, std::string target,
                                                              std::string body = {}) const;

    ApiVersion api_version() const;
    // Uses `version` from now on when it is below the current one.
    void lower_api_version(ApiVersion version);

    // The HTTP/1.1 client beneath and the prefix of the current API version ("/v1.41"), for the
    // requests of engine_api.hpp.
    const net::Http1Client& http() const { return http_; }
    std::string api_prefix() const { return "/v" + api_version().text(); }

    std::size_t idle_count() const { return http_.idle_count(); }

    // Where a task that reads one long answer (a log) runs, asked from a task on `requested`: over
    // SSH the session's connection loop, here a connection loop of the runtime whose workers
    // `requested` runs on (runtime::connection_executor), so that each read of the answer completes
    // on the thread that handles it. `requested` itself when neither applies.
    boost::asio::any_io_executor stream_executor(const boost::asio::any_io_executor& requested) const;

    explicit EngineClient(net::Http1Client::Connector connect, EngineLimits limits = {});

  private:
    net::Http1Request request(std::string method, std::string target, std::string body, bool versioned) const;

    EngineLimits limits_;
    net::Http1Client http_;
    std::atomic<std::uint64_t> version_;
    std::shared_ptr<EngineTransport> transport_;  // null for a socket on this machine
};

// Only the path and query of `target`: a scheme and host before them are dropped.
std::string path_of_target(std::string_view target);

}  // namespace quorv::container
