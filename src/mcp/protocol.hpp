// The MCP server's protocol layer: one JSON-RPC 2.0 message in, one response (or none for a
// notification) out; and the tools/call handling from the tool name to its answer, through the
// write gate, the approval decision, the user's confirmation and the terminal bridge.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/state.hpp"

namespace quorv::mcp {

inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::string_view kOlderProtocolVersion = "2025-03-26";
inline constexpr std::string_view kServerVersion = "0.8.7";

struct RpcError {
    int code = 0;
    std::string message;
};

struct ToolCallOutcome {
    std::optional<boost::json::object> result;
    std::optional<RpcError> error;
};

boost::asio::awaitable<ToolCallOutcome> handle_tool_call(std::shared_ptr<McpState> state,
                                                         boost::json::value params,
                                                         std::string connection_key);

// The response to one message; none for a notification. `repeated_key`: a request member the
// message's text gave twice (the message is then not a readable request).
boost::asio::awaitable<std::optional<boost::json::object>> handle_jsonrpc(
    std::shared_ptr<McpState> state, boost::json::value message,
    std::optional<std::string> repeated_key = {});

// {"jsonrpc":"2.0","id":null,"error":{"code":code,"message":message}}
boost::json::object error_response(const boost::json::value& id, int code, std::string message);

}  // namespace quorv::mcp
