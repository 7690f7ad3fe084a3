// The engine API client: the HTTP/1.1 client on an engine's streams, the API version its
// requests go under (1.53 until the engine reports a lower one), and the time limit of every
// request (120 seconds up to the response header).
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
// The Host header of every request: the name never reaches a resolver.
inline constexpr std::string_view kEngineHostName = "engine";

// "1.41" (digits, one dot, digits; nothing else) as a version; nullopt for any other text.
std::optional<ApiVersion> parse_api_version(std::string_view text);

class EngineClient {
  public:
    // Connections to the Unix socket at `path` on this machine.
    static std::shared_ptr<EngineClient> on_local_socket(std::string path);
    // Connections opened by `transport` on a remote host.
    static std::shared_ptr<EngineClient> on_transport(std::shared_ptr<EngineTransport> transport);

    // `target` (path and query, already encoded) under the current API version ("/v1.53" first).
    // A target given with a scheme and host ("http://x/version") goes out with its path alone.
    boost::asio::awaitable<Result<net::Http1Response>> send(std::string method, std::string target,
                                                            std::string body = {}) const;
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

    explicit EngineClient(net::Http1Client::Connector connect);

  private:
    net::Http1Request request(std::string method, std::string target, std::string body, bool versioned) const;

    net::Http1Client http_;
    std::atomic<std::uint64_t> version_;
    std::shared_ptr<EngineTransport> transport_;  // null for a socket on this machine
};

// Only the path and query of `target`: a scheme and host before them are dropped.
std::string path_of_target(std::string_view target);

}  // namespace quorv::container
