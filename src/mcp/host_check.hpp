// Whether a request is addressed to the MCP endpoint by one of the loopback names it answers to:
// the Host header, and the Origin header when there is one, name 127.0.0.1, localhost or [::1]
// with the endpoint's port. Only those exact forms pass; anything else (another name that a page
// rebinds to 127.0.0.1, a trailing dot, userinfo, escapes, another scheme or port) is refused.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorv::mcp {

// Whether `host` (and `origin`, when present) name this server: 127.0.0.1, localhost (ASCII letters
// in any case) or [::1], then ":" and `port`; the port may be left out for port 80 only. An origin
// is "http://" (in any case) and such a name.
bool host_and_origin_allowed(std::string_view host, std::optional<std::string_view> origin,
                             std::uint16_t port);

// The same check on a request's header fields: exactly one Host header naming this server and at
// most one Origin header, naming it too.
bool request_names_this_server(const boost::beast::http::fields& fields, std::uint16_t port);

}  // namespace quorv::mcp
