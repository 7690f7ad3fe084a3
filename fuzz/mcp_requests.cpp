// libFuzzer target: the MCP endpoint's reading of a request body over arbitrary text: the JSON
// reader the endpoint uses and, for a body it accepts, the scan for request members given twice.
// The scan gives one entry per message (one for a single message, one per element of a batch),
// and each member it names is one of "jsonrpc", "method", "params" and "id", present in its message.
#include <boost/json/stream_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/repeated_keys.hpp"

using namespace quorv::mcp;
namespace json = boost::json;

namespace {

void check_message(const json::value& message, const std::optional<std::string>& repeated) {
    if (!repeated) return;
    if (*repeated != "jsonrpc" && *repeated != "method" && *repeated != "params" && *repeated != "id")
        __builtin_trap();
    const json::object* object = message.if_object();
    if (object == nullptr || !object->contains(*repeated)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    json::stream_parser parser;
    json::error_code ec;
    parser.write(body.data(), body.size(), ec);
    if (!ec) parser.finish(ec);
    if (ec) return 0;
    const json::value message = parser.release();
    const auto repeated = repeated_message_keys(body);
    if (const json::array* batch = message.if_array()) {
        if (repeated.size() != batch->size()) __builtin_trap();
        for (std::size_t i = 0; i < batch->size(); ++i) check_message((*batch)[i], repeated[i]);
    } else {
        if (repeated.size() != 1) __builtin_trap();
        check_message(message, repeated[0]);
    }
    return 0;
}
