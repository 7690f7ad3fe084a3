/*
 * Decides whether a forward listens beyond this machine and, if so, renders it as the keyword and
 * text under which that is reported.
 */
#include "ssh/sshconf/network_forwards.hpp"

#include <boost/asio/ip/address.hpp>

namespace quorv::ssh::sshconf {

namespace {

// A host as a forward argument writes it: an IPv6 address in brackets.
std::string host_text(std::string_view host) {
    // A colon marks an IPv6 address; brackets keep its colons apart from the one before the port,
    // so "::" with port 8080 reads "[::]:8080".
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
    return std::string(host);
}

}  // namespace

bool is_loopback_bind(std::string_view bind_address) {
    if (bind_address == "localhost") return true;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(bind_address), ec);
    // Text that is no address literal, such as "*" or a host name, sets `ec` and counts as not
    // loopback; no name is looked up.
    return !ec && address.is_loopback();
}

std::optional<NetworkForward> network_forward(const Forward& forward) {
    // The direction is not checked here, so a forward made by RemoteForward must not be passed in:
    // it would be labelled as a local or dynamic one.
    const auto* listen = std::get_if<TcpListen>(&forward.listen);
    if (listen == nullptr || !listen->bind_address || is_loopback_bind(*listen->bind_address))
        return std::nullopt;
    std::string value = host_text(*listen->bind_address) + ":" + std::to_string(listen->port);
    if (const auto* tcp = std::get_if<TcpTarget>(&forward.target)) {
        value += " " + host_text(tcp->host) + ":" + std::to_string(tcp->port);
        return NetworkForward{Keyword::LocalForward, std::move(value)};
    }
    if (const auto* path = std::get_if<SocketPath>(&forward.target)) {
        value += " " + path->path;
        return NetworkForward{Keyword::LocalForward, std::move(value)};
    }
    return NetworkForward{Keyword::DynamicForward, std::move(value)};
}

}  // namespace quorv::ssh::sshconf
