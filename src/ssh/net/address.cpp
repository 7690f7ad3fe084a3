#include "ssh/net/address.hpp"

#include <string>

namespace quorv::ssh::net {

namespace ip = boost::asio::ip;

std::optional<ip::address> parse_ip_literal(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    boost::system::error_code ec;
    ip::address address = ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return address;
}

bool is_bare_ipv6_literal(std::string_view text) {
    if (text.empty() || text.front() == '[') return false;
    auto address = parse_ip_literal(text);
    return address && address->is_v6();
}

std::string authority_host(std::string_view host) {
    if (is_bare_ipv6_literal(host)) return "[" + std::string(host) + "]";
    return std::string(host);
}

std::string endpoint_text(const ip::tcp::endpoint& endpoint) {
    std::string address = endpoint.address().to_string();
    if (endpoint.address().is_v6()) address = "[" + address + "]";
    return address + ":" + std::to_string(endpoint.port());
}

}  // namespace quorv::ssh::net
