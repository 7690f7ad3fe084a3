/*
 * Answers one parsed JSON-RPC message of the MCP server. The message is first checked and read
 * into a request, then its method name picks a branch that fills a result or an error, and one
 * helper wraps either into the reply. Tool calls are the one branch that suspends the coroutine.
 * The lists and the prompt are built from the agent current at that moment, so replies can differ
 * between calls.
 */
#include "mcp/protocol.hpp"

#include <boost/json/array.hpp>

#include <utility>

#include "mcp/rpc_request.hpp"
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

json::object initialize_result(const json::value& params) {
    // The server's own version is the answer unless the client asked for one of the two known
    // ones. A missing, non-string or unknown version is not an error: the client gets the default
    // and decides whether to go on.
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
    // An engaged optional that holds JSON null still writes "result": null; only an empty one
    // leaves the key out.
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
    // The repeated key comes in separately because the parsed object no longer shows it. This test
    // comes before the request is read, so nothing runs for such a message, and the reply's id is
    // null because none has been taken from it.
    if (repeated_key && message.is_object())
        co_return error_response(nullptr, -32600,
                                 "Not a JSON-RPC request: duplicate field `" + *repeated_key + "`");
    auto read = read_request(message);
    if (auto* problem = std::get_if<std::string>(&read))
        co_return error_response(nullptr, -32600, "Not a JSON-RPC request: " + *problem);
    RpcRequest request = std::move(std::get<RpcRequest>(read));

    std::optional<json::value> result;
    std::optional<RpcError> error;
    // This reference stays valid through the tool call below, which moves only the params out of
    // the request.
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
        // Result and error are both passed on as the tool call left them.
        if (outcome.result) result = std::move(*outcome.result);
        error = std::move(outcome.error);
    } else if (method == "prompts/list") {
        json::object out;
        out["prompts"] = json::array{agent_prompt_entry(state->current_agent())};
        result = std::move(out);
    } else if (method == "prompts/get") {
        // One copy of the profile serves the name test, the content and the error text, so all
        // three speak of the same agent even if the user switches meanwhile.
        const AgentProfile agent = state->current_agent();
        std::string name;
        if (request.params.is_object())
            if (const json::value* n = request.params.get_object().if_contains("name");
                n != nullptr && n->is_string())
                name = std::string(n->get_string());
        // A name that is missing or not a string is compared as an empty one, and a mismatch gives
        // -32602, invalid params.
        if (name == agent.id)
            result = agent_prompt_content(agent);
        else
            error = RpcError{-32602, "`" + name +
                                         "` is not the active agent. The user selects the agent in Quorv; "
                                         "the active one is `" +
                                         agent.id + "`."};
    } else if (method == "notifications/initialized" || method == "notifications/cancelled") {
        // Nothing is done for these two; the null matters only if the sender gave an id, and then
        // it is the reply's result.
        result = json::value(nullptr);
    } else {
        error = RpcError{-32601, "Method `" + method + "` is not implemented by this server."};
    }
    // The method has already run here, so a notification has its effect, but its result or error,
    // even "not implemented", is dropped.
    if (!request.id) co_return std::nullopt;
    co_return response(*request.id, std::move(result), std::move(error));
}

}  // namespace quorv::mcp
