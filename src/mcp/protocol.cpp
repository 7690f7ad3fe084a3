#include "mcp/protocol.hpp"

#include <boost/json/array.hpp>

#include <utility>

#include "mcp/tools.hpp"

namespace quorv::mcp {

namespace json = boost::json;

namespace {

constexpr std::string_view kInstructions =
    "These tools operate on REAL terminal sessions on machines the user depends on. Preconditions are "
    "enforced "
    "by the server, not merely requested: call describe_session before acting on a session, call read_output "
    "immediately before every send_input, and supply a rationale that a human will read before approving. "
    "Refusals explain exactly what to do next \u2014 read them rather than retrying.";

std::string_view kind_word(const json::value& v) {
    switch (v.kind()) {
        case json::kind::null:
            return "null";
        case json::kind::bool_:
            return "boolean";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_:
            return "number";
        case json::kind::string:
            return "string";
        case json::kind::array:
            return "sequence";
        case json::kind::object:
            return "map";
    }
    return "value";
}

struct RpcRequest {
    std::string method;
    json::value params;
    std::optional<json::value> id;
};

// The message as a request, or the reader's description of why it is not one.
std::variant<RpcRequest, std::string> read_request(json::value& message) {
    if (!message.is_object())
        return "invalid type: " + std::string(kind_word(message)) + ", expected struct RpcRequest";
    json::object& object = message.get_object();
    const json::value* version = object.if_contains("jsonrpc");
    const json::value* method = object.if_contains("method");
    if (version != nullptr && !version->is_string())
        return "invalid type: " + std::string(kind_word(*version)) + ", expected a string";
    if (method != nullptr && !method->is_string())
        return "invalid type: " + std::string(kind_word(*method)) + ", expected a string";
    if (version == nullptr) return std::string("missing field `jsonrpc`");
    if (method == nullptr) return std::string("missing field `method`");
    RpcRequest request;
    request.method = std::string(method->get_string());
    if (json::value* params = object.if_contains("params")) request.params = std::move(*params);
    if (json::value* id = object.if_contains("id"); id != nullptr && !id->is_null())
        request.id = std::move(*id);
    return request;
}

json::object initialize_result(const json::value& params) {
    std::string_view version = kProtocolVersion;
    if (params.is_object()) {
        if (const json::value* asked = params.get_object().if_contains("protocolVersion");
            asked != nullptr && asked->is_string()) {
            const std::string_view text = asked->get_string();
            if (text == kProtocolVersion || text == kOlderProtocolVersion) version = text;
        }
    }
    json::object out;
    out["capabilities"] = json::object{{"prompts", json::object{{"listChanged", true}}},
                                       {"tools", json::object{{"listChanged", true}}}};
    out["instructions"] = kInstructions;
    out["protocolVersion"] = version;
    out["serverInfo"] = json::object{{"name", "quorv"}, {"version", kServerVersion}};
    return out;
}

json::object response(const json::value& id, std::optional<json::value> result,
                      std::optional<RpcError> error) {
    json::object out;
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    if (result) out["result"] = std::move(*result);
    if (error) {
        json::object e;
        e["code"] = error->code;
        e["message"] = error->message;
        out["error"] = std::move(e);
    }
    return out;
}

}  // namespace

json::object error_response(const json::value& id, int code, std::string message) {
    return response(id, std::nullopt, RpcError{code, std::move(message)});
}

boost::asio::awaitable<std::optional<json::object>> handle_jsonrpc(std::shared_ptr<McpState> state,
                                                                   json::value message,
                                                                   std::optional<std::string> repeated_key) {
    if (repeated_key && message.is_object())
        co_return error_response(nullptr, -32600,
                                 "Not a JSON-RPC request: duplicate field `" + *repeated_key + "`");
    auto read = read_request(message);
    if (auto* problem = std::get_if<std::string>(&read))
        co_return error_response(nullptr, -32600, "Not a JSON-RPC request: " + *problem);
    RpcRequest request = std::move(std::get<RpcRequest>(read));

    std::optional<json::value> result;
    std::optional<RpcError> error;
    const std::string& method = request.method;
    if (method == "ping") {
        result = json::object{};
    } else if (method == "initialize") {
        result = initialize_result(request.params);
    } else if (method == "tools/list") {
        json::object out;
        out["tools"] = mcp_tool_definitions(state->current_agent());
        result = std::move(out);
    } else if (method == "tools/call") {
        ToolCallOutcome outcome =
            co_await handle_tool_call(state, std::move(request.params), std::string(kDefaultConnectionKey));
        if (outcome.result) result = std::move(*outcome.result);
        error = std::move(outcome.error);
    } else if (method == "prompts/list") {
        json::object out;
        out["prompts"] = json::array{agent_prompt_entry(state->current_agent())};
        result = std::move(out);
    } else if (method == "prompts/get") {
        const AgentProfile agent = state->current_agent();
        std::string name;
        if (request.params.is_object())
            if (const json::value* n = request.params.get_object().if_contains("name");
                n != nullptr && n->is_string())
                name = std::string(n->get_string());
        if (name == agent.id)
            result = agent_prompt_content(agent);
        else
            error = RpcError{-32602, "`" + name +
                                         "` is not the active agent. The user selects the agent in Quorv; "
                                         "the active one is `" +
                                         agent.id + "`."};
    } else if (method == "notifications/initialized" || method == "notifications/cancelled") {
        result = json::value(nullptr);
    } else {
        error = RpcError{-32601, "Method `" + method + "` is not implemented by this server."};
    }
    if (!request.id) co_return std::nullopt;
    co_return response(*request.id, std::move(result), std::move(error));
}

}  // namespace quorv::mcp
