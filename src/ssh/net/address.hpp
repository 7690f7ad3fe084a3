// Address texts: IP literals (with or without square brackets) and endpoints as messages show them.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::net {

// The address when `text` is an IPv4 or IPv6 literal. An IPv6 literal may stand in square brackets;
// a scope ("fe80::1%eth0") is accepted the way the system's parser accepts it.
std::optional<boost::asio::ip::address> parse_ip_literal(std::string_view text);

// True for a bare IPv6 literal (not bracketed), the form that must be bracketed before a ":port".
bool is_bare_ipv6_literal(std::string_view text);

// "host" as it goes before ":port" in a URL-like authority: a bare IPv6 literal gets square
// brackets, anything else (a name, IPv4, an already bracketed IPv6) stays as it is.
std::string authority_host(std::string_view host);

// "192.0.2.1:22" or "[2001:db8::1]:22".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace quorv::ssh::net
