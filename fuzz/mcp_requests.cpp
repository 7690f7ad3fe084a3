// libFuzzer target: the MCP endpoint's reading of a request body over arbitrary text: the body's
// JSON reader, for a body it accepts the scan for request members given twice, and each message
// read as a JSON-RPC request. A refused body is answered "Invalid JSON: … at line L column C".
// The scan gives one entry per message (one for a single message, one per element of a batch), and
// each member it names is one of "jsonrpc", "method", "params" and "id", present in its message.
// A message read as a request has the method the message names; one refused is refused with a
// sentence.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcp/repeated_keys.hpp"
#include "mcp/rpc_request.hpp"

using namespace quorv::mcp;
namespace json = boost::json;

namespace {

void check_message(json::value message, const std::optional<std::string>& repeated) {
    if (repeated) {
        if (*repeated != "jsonrpc" && *repeated != "method" && *repeated != "params" && *repeated != "id")
            __builtin_trap();
        const json::object* object = message.if_object();
        if (object == nullptr || !object->contains(*repeated)) __builtin_trap();
    }
    std::optional<std::string> method;
    if (const json::object* object = message.if_object())
        if (const json::value* named = object->if_contains("method"); named != nullptr && named->is_string())
            method = std::string(named->get_string());
    auto read = read_request(message);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        if (problem->empty()) __builtin_trap();
        return;
    }
    const RpcRequest& request = std::get<RpcRequest>(read);
    if (!method || request.method != *method) __builtin_trap();
    if (request.id && request.id->is_null()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_body(body);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        if (!problem->starts_with("Invalid JSON: ") || problem->find(" at line ") == std::string::npos)
            __builtin_trap();
        return 0;
    }
    json::value message = std::move(std::get<json::value>(parsed));
    const auto repeated = repeated_message_keys(body);
    if (json::array* batch = message.if_array()) {
        if (repeated.size() != batch->size()) __builtin_trap();
        for (std::size_t i = 0; i < batch->size(); ++i) check_message(std::move((*batch)[i]), repeated[i]);
    } else {
        if (repeated.size() != 1) __builtin_trap();
        check_message(std::move(message), repeated[0]);
    }
    return 0;
}
