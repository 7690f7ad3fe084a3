/*
 * Works out which host name Kerberos is asked for and checks the mechanism field a server sends
 * back. A configured identity wins outright; otherwise the lowercased host is used, or, with DNS
 * trusted, the name its first address maps back to. That name counts only if a second forward
 * lookup returns the same address, and the printed address is the fallback. Lookups go through the
 * interface, whose system version blocks in the resolver and reports failure as an empty result,
 * never as an error.
 */
#include "ssh/gssapi/gss_names.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "logging/log.hpp"
#include "ssh/gssapi/gssapi_login.hpp"

namespace quorv::ssh::gssapi {
namespace {

// Only the content bytes of the OID; the tag 0x06 and the length 0x09 are left out, so a received
// field is compared from its third byte on.
constexpr std::array<std::uint8_t, 9> kerberos_oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};

// Changes A to Z only, whatever the locale; bytes outside ASCII pass through unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Any length other than 4 is read as a 16-byte IPv6 address, so callers must pass 4 or 16 bytes.
// Both branches of the system lookup produce just these sizes.
std::string address_text(const std::vector<std::uint8_t>& address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    const int family = address.size() == 4 ? AF_INET : AF_INET6;
    if (::inet_ntop(family, address.data(), buffer, sizeof buffer) == nullptr) return {};
    return buffer;
}

bool reads_as_address(const std::string& name) {
    std::array<std::uint8_t, 16> scratch{};
    return ::inet_pton(AF_INET, name.c_str(), scratch.data()) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), scratch.data()) == 1;
}

class SystemLookups final : public NameLookups {
  public:
    std::vector<std::vector<std::uint8_t>> addresses(const std::string& name) const override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // With one socket type asked for, the resolver does not repeat each address for stream,
        // datagram and raw sockets.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), "0", &hints, &found) != 0) return {};
        std::vector<std::vector<std::uint8_t>> out;
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            if (a->ai_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                const auto* p = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
                out.emplace_back(p, p + 4);
            } else if (a->ai_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
                const auto* p = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
                out.emplace_back(p, p + 16);
            }
        }
        ::freeaddrinfo(found);
        return out;
    }

    std::optional<std::string> name_of(const std::vector<std::uint8_t>& address) const override {
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.size() == 4) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            std::memcpy(&in->sin_addr, address.data(), 4);
            length = sizeof(sockaddr_in);
        } else if (address.size() == 16) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            std::memcpy(&in6->sin6_addr, address.data(), 16);
            length = sizeof(sockaddr_in6);
        } else {
            return std::nullopt;
        }
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD turns an address without a name into a failure; otherwise getnameinfo would
        // succeed with the numeric text and that would pass for a host name.
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                          NI_NAMEREQD) != 0)
            return std::nullopt;
        return std::string(host);
    }
};

}  // namespace

const NameLookups& system_name_lookups() {
    static const SystemLookups lookups;
    return lookups;
}

std::string gss_target_host(const GssTargetOptions& options, std::string_view host,
                            const NameLookups& lookups) {
    // Returned exactly as configured: no lowercasing and no lookup.
    if (options.server_identity) return *options.server_identity;
    std::string lowered = ascii_lower(host);
    if (!options.trust_dns || options.no_dns) return lowered;

    const auto addresses = lookups.addresses(lowered);
    if (addresses.empty()) return lowered;
    // Only the resolver's first address is followed. Later ones are ignored here, even if their
    // reverse names would check out.
    const std::vector<std::uint8_t>& address = addresses.front();
    std::string printed = address_text(address);
    const auto name = lookups.name_of(address);
    if (!name) return printed;
    // A reverse record can hold text that is itself an address; no host principal is derived from
    // it, and the address that was looked up is used instead.
    if (reads_as_address(*name)) {
        QLOG_WARN(log_target, "GSSAPITrustDns: nasty PTR record \"{}\" is set up for {}, ignoring", *name,
                  printed);
        return printed;
    }
    std::string canonical = ascii_lower(*name);
    const auto forward = lookups.addresses(canonical);
    // Example: "www" resolves to address A, and A's reverse name is "Web1". "web1" is returned
    // only if its own addresses include A; otherwise the result is A in printed form.
    if (std::find(forward.begin(), forward.end(), address) != forward.end()) return canonical;
    QLOG_WARN(log_target, "GSSAPITrustDns: address {} maps to {}, but this does not map back to the address",
              printed, canonical);
    return printed;
}

std::vector<std::uint8_t> krb5_mech_oid_der() {
    return {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
}

Result<void> check_gss_mech_oid(std::span<const std::uint8_t> field) {
    // The size test comes first because it guards both index reads and keeps size - 2 from
    // wrapping. For the expected 11-byte field the length byte must be 9.
    if (field.size() < 3 || field[0] != 0x06 || field[1] != field.size() - 2)
        return make_error("badly encoded mechanism OID received");
    // The four-iterator form of std::equal also compares lengths, so a shorter or longer OID with
    // a matching start is refused.
    if (!std::equal(field.begin() + 2, field.end(), kerberos_oid.begin(), kerberos_oid.end()))
        return make_error("server returned a different OID than offered");
    return ok_status();
}

}  // namespace quorv::ssh::gssapi
