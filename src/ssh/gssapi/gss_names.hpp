// What ties Kerberos to SSH: the name of the server's host principal, the one mechanism offered
// and the check of the mechanism a server answers with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::gssapi {

// Name lookups GSSAPITrustDns needs, behind a seam so tests can answer them.
struct NameLookups {
    virtual ~NameLookups() = default;
    // The addresses of `name` (raw 4 or 16 bytes each), in resolver order; empty on failure.
    virtual std::vector<std::vector<std::uint8_t>> addresses(const std::string& name) const = 0;
    // The name of an address (reverse lookup, a name required); none on failure.
    virtual std::optional<std::string> name_of(const std::vector<std::uint8_t>& address) const = 0;
};
// getaddrinfo / getnameinfo.
const NameLookups& system_name_lookups();

struct GssTargetOptions {
    std::optional<std::string> server_identity;  // GSSAPIServerIdentity
    bool trust_dns = false;                      // GSSAPITrustDns
    bool no_dns = false;                         // the caller's options forbid the lookups
};

// The host name Kerberos is asked for ("host/<name>"). Blocking when it looks names up.
std::string gss_target_host(const GssTargetOptions& options, std::string_view host,
                            const NameLookups& lookups = system_name_lookups());

// The DER encoding of the Kerberos V5 mechanism OID 1.2.840.113554.1.2.2 (11 bytes).
std::vector<std::uint8_t> krb5_mech_oid_der();

// The mechanism field of a server's GSSAPI response must be exactly that OID.
Result<void> check_gss_mech_oid(std::span<const std::uint8_t> field);

}  // namespace quorv::ssh::gssapi
