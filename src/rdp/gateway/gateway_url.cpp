#include "rdp/gateway/gateway_url.hpp"

#include <fmt/format.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace quorv::rdp::gateway {

std::uint16_t default_gateway_port(std::string_view scheme) {
    if (scheme == "ws" || scheme == "http") return 80;
    if (scheme == "wss" || scheme == "https") return 443;
    if (scheme == "ftp") return 21;
    return 443;
}

Result<GatewayAddress> parse_gateway_url(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return make_error(Errc::invalid_argument,
                          fmt::format("invalid gateway URL: {}", parsed.error().message()));
    const boost::urls::url_view& u = *parsed;
    GatewayAddress address;
    address.scheme = std::string(u.scheme());
    for (auto& c : address.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string written_host = u.has_authority() ? std::string(u.encoded_host()) : std::string();
    if (written_host.empty()) return make_error(Errc::invalid_argument, "host missing from the URL");
    address.host =
        u.host_type() == boost::urls::host_type::ipv6 ? std::string(u.host_address()) : std::string(u.host());
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    address.port = u.has_port() ? u.port_number() : default_gateway_port(address.scheme);
    address.host_and_port = fmt::format("{}:{}", written_host, address.port);
    address.target = std::string(u.encoded_path());
    if (address.target.empty()) address.target = "/";
    if (u.has_query()) address.target += "?" + std::string(u.encoded_query());
    return address;
}

}  // namespace quorv::rdp::gateway
