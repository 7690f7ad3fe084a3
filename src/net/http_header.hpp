// A header field of an HTTP message, shared by the libcurl client and the HTTP/1.1 client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::net {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

// The value of the first header named `name` (ASCII case ignored).
std::optional<std::string> find_header(const std::vector<HttpHeader>& headers, std::string_view name);

}  // namespace quorv::net
