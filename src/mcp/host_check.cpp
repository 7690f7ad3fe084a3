/*
 * Decides from the Host and Origin headers whether a request was sent to this server under a
 * loopback name. The check on the fields counts them, then hands their values to the string check,
 * which puts both through the same name and port test. The first step that fails refuses the
 * request.
 */
#include "mcp/host_check.hpp"

#include <string>

namespace quorv::mcp {

namespace http = boost::beast::http;

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// "127.0.0.1", "localhost" or "[::1]", then ":port" (which may be left out for port 80 only).
bool names_this_server(std::string_view authority, std::uint16_t port) {
    const std::string with_port = ":" + std::to_string(port);
    std::string_view name = authority;
    // With port 8080, "localhost:8080" leaves "localhost" to compare, while "localhost" and
    // "localhost:80" are refused.
    if (name.ends_with(with_port))
        name.remove_suffix(with_port.size());
    else if (port != 80)
        return false;
    return name == "127.0.0.1" || name == "[::1]" || equal_ignoring_case(name, "localhost");
}

}  // namespace

bool host_and_origin_allowed(std::string_view host, std::optional<std::string_view> origin,
                             std::uint16_t port) {
    if (!names_this_server(host, port)) return false;
    if (!origin) return true;
    constexpr std::string_view kScheme = "http://";
    if (origin->size() <= kScheme.size() || !equal_ignoring_case(origin->substr(0, kScheme.size()), kScheme))
        return false;
    return names_this_server(origin->substr(kScheme.size()), port);
}

bool request_names_this_server(const http::fields& fields, std::uint16_t port) {
    if (fields.count(http::field::host) != 1 || fields.count(http::field::origin) > 1) return false;
    std::optional<std::string_view> origin;
    if (const auto it = fields.find(http::field::origin); it != fields.end()) origin = it->value();
    // The count of exactly one above guarantees that this find returns an element and not end().
    return host_and_origin_allowed(fields.find(http::field::host)->value(), origin, port);
}

}  // namespace quorv::mcp
