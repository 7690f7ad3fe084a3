/*
 * Turns a request body into a JSON value, then takes one message apart into method, params and id.
 * Each step returns either its result or the sentence that says why there is none. A batch has to
 * be passed on element by element, as an array is refused as a request.
 */
#include "mcp/rpc_request.hpp"

#include <boost/json/object.hpp>
#include <boost/json/stream_parser.hpp>

#include <algorithm>
#include <utility>

namespace quorv::mcp {

namespace json = boost::json;

namespace {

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

}  // namespace

std::variant<json::value, std::string> parse_body(std::string_view body) {
    json::stream_parser parser;
    json::error_code ec;
    const std::size_t used = parser.write(body.data(), body.size(), ec);
    // Finds a body that stops too early, such as an object without its closing brace.
    if (!ec) parser.finish(ec);
    if (!ec) return parser.release();
    const std::size_t at = std::min(used, body.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (body[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return "Invalid JSON: " + ec.message() + " at line " + std::to_string(line) + " column " +
           std::to_string(at - line_start + 1);
}

std::variant<RpcRequest, std::string> read_request(json::value& message) {
    if (!message.is_object())
        return "invalid type: " + std::string(kind_word(message)) + ", expected struct RpcRequest";
    json::object& object = message.get_object();
    const json::value* version = object.if_contains("jsonrpc");
    const json::value* method = object.if_contains("method");
    // Types are tested before presence, so {"jsonrpc":2} is refused for its number, not for the
    // missing method.
    if (version != nullptr && !version->is_string())
        return "invalid type: " + std::string(kind_word(*version)) + ", expected a string";
    if (method != nullptr && !method->is_string())
        return "invalid type: " + std::string(kind_word(*method)) + ", expected a string";
    if (version == nullptr) return std::string("missing field `jsonrpc`");
    if (method == nullptr) return std::string("missing field `method`");
    RpcRequest request;
    request.method = std::string(method->get_string());
    // Without params the request keeps a null value, the same as for an explicit null.
    if (json::value* params = object.if_contains("params")) request.params = std::move(*params);
    if (json::value* id = object.if_contains("id"); id != nullptr && !id->is_null())
        request.id = std::move(*id);
    return request;
}

}  // namespace quorv::mcp
