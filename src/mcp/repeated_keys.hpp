// The repeated member names of JSON-RPC messages, which the JSON value itself no longer shows (the
// reader keeps the last value of a repeated key): for a body that is one object, the first of the
// request's names ("jsonrpc", "method", "params", "id") its own members repeat; for a batch, the same
// for each element, in order (none for an element that is no object or repeats none of them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::mcp {

// `body` must be valid JSON. One entry for a single message, one per element for a batch.
std::vector<std::optional<std::string>> repeated_message_keys(std::string_view body);

}  // namespace quorv::mcp
