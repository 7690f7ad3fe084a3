// The MCP endpoint: plain HTTP on 127.0.0.1 only. POST /mcp takes JSON-RPC messages and batches
// from callers that present the current bearer token (answered with plain JSON, or 202 with no
// body when nothing needs an answer; no event stream, no session id); GET /mcp and GET /health
// answer a small information document without a token; GET /mcp asking for an event stream is
// answered 405 (there is none). Host and Origin must name this server (403 otherwise, on every
// path). Connections that have not presented the token close after a few seconds and are capped
// per peer, so that idle strangers cannot keep an agent out. Limits as the page's own server has them:
// a request carries exactly one Host header, its header and body must arrive within a time limit,
// and at most a fixed number of connections are open at once.
//
// Stopping closes the listener at once; a connection that is serving a request sends its answer
// and then closes, an idle one closes now.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "mcp/host_check.hpp"
#include "mcp/state.hpp"

namespace quorv::mcp {

inline constexpr std::string_view kServerLogTarget = "quorv_lib::mcp::server";
inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
// A batch holds at most this many messages (a longer one is answered with one error), and its
// answers stop being run once they reach this size.
inline constexpr std::size_t kMaxBatchMessages = 100;
inline constexpr std::size_t kMaxBatchAnswerBytes = 4 * 1024 * 1024;
inline constexpr std::string_view kUnauthorizedText =
    "Missing or invalid bearer token. Quorv shows the current token under Settings > AI; it changes when the "
    "server is restarted.";

struct EndpointLimits {
    // From the end of the last answer (or the accept) until the next request's header and body are
    // read; an idle kept-alive connection closes after it.
    std::chrono::steady_clock::duration request_time = std::chrono::seconds(30);
    std::size_t max_connections = 64;
    // A connection that has not presented the token within this time after its accept closes
    // (at once when idle, else after its answer).
    std::chrono::steady_clock::duration auth_time = std::chrono::seconds(5);
    // Connections of one peer address that have not presented the token yet; a new one past it
    // (or past `max_connections`) closes the oldest idle such connection instead of being refused.
    std::size_t max_unauthenticated_per_peer = 8;
};

// Whether `authorization` (the first such header's value; empty when absent) carries `token`.
bool check_bearer_token(const std::optional<std::string>& token, std::string_view authorization);

// The information document of GET /mcp and GET /health.
std::string info_document(const McpState& state);

class McpEndpoint {
  public:
    // Binds 127.0.0.1:`port` (0: the system picks) and starts serving on `executor`.
    static Result<std::shared_ptr<McpEndpoint>> launch(boost::asio::any_io_executor executor,
                                                       std::shared_ptr<McpState> state, std::uint16_t port,
                                                       EndpointLimits limits = {});
    ~McpEndpoint();
    McpEndpoint(const McpEndpoint&) = delete;
    McpEndpoint& operator=(const McpEndpoint&) = delete;

    std::uint16_t port() const;
    // Stops without waiting: the listener closes on its strand soon after.
    void stop();
    // Stops and resumes once the listener is closed (a new connection is refused then).
    boost::asio::awaitable<void> stop_and_wait();

    struct Core;
    explicit McpEndpoint(std::shared_ptr<Core> core);

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace quorv::mcp
