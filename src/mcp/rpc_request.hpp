// The reading of what an MCP client sends: a request body as JSON, and one JSON-RPC message of it
// as a request (its method, parameters and id), each refused with the sentence the client is
// answered.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorv::mcp {

// The parsed body, or the text of the -32700 answer ("Invalid JSON: … at line L column C").
std::variant<boost::json::value, std::string> parse_body(std::string_view body);

struct RpcRequest {
    std::string method;
    boost::json::value params;
    std::optional<boost::json::value> id;  // none for a notification (no id, or a null one)
};

// The message as a request, or the reader's description of why it is not one. The params and id
// are moved out of `message`.
std::variant<RpcRequest, std::string> read_request(boost::json::value& message);

}  // namespace quorv::mcp
