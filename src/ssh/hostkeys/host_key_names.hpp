// The names a server's host key is looked up and recorded under in OpenSSH known_hosts files:
// the host (or its HostKeyAlias) with the port rule, and, for CheckHostIP, the host's address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::hostkeys {

struct HostKeyNames {
    std::string host_name;
    std::optional<std::string> address_name;
    // With a HostKeyAlias on a port other than 22: the "[alias]:port" form earlier versions
    // recorded. Looked up beside the bare alias so such lines keep matching; never written.
    std::optional<std::string> earlier_alias_name;

    // The host name, then the earlier alias form when there is one.
    std::vector<std::string> host_lookup_names() const;

    bool operator==(const HostKeyNames&) const = default;
};

// The first address of (host, port) in text form (dotted IPv4, IPv6 without brackets), or none.
using AddressResolver = std::function<std::optional<std::string>(std::string_view host, std::uint16_t port)>;

// How long the CheckHostIP lookup may take before the address name is left out.
inline constexpr std::chrono::seconds kAddressLookupLimit{5};

// The system resolver, bounded by `limit`: a lookup still running then is abandoned (its thread
// finishes on its own) and answers none.
AddressResolver system_address_resolver(std::chrono::milliseconds limit = kAddressLookupLimit);

// "name" on port 22 or 0, else "[name]:port".
std::string with_port(std::string_view name, std::uint16_t port);

// The host-key alias as stored (bare, whatever the port, as ssh records it), or the host in lower
// case with the port rule; the address name only with CheckHostIP, no alias, no proxy, and a host
// that is not an address literal.
HostKeyNames host_key_names(const sshconf::HostKeyPolicy& policy, std::string_view host, std::uint16_t port,
                            const AddressResolver& resolver);

// True for an IPv4 or IPv6 address literal (no brackets).
bool is_address_literal(std::string_view host);

// "localhost" in any ASCII case, an IPv4 literal whose first octet is 127, or "::1".
bool is_loopback_host(std::string_view host);

// ASCII lower case.
std::string ascii_lower(std::string_view text);

}  // namespace quorv::ssh::hostkeys
