// SSHFP host-key fingerprints published in DNS: the comparison of a server's host key with the
// records a lookup gave, and the lookup itself (a validating resolver, one per check, under a time
// limit) for the host-key check of a connection with VerifyHostKeyDNS on.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorv::ssh::dnsfp {

// One SSHFP record as the resolver delivered it (numbers passed on as published).
struct SshfpRecord {
    std::uint8_t algorithm = 0;         // 1 RSA, 2 DSA, 3 ECDSA, 4 Ed25519, 6 Ed448, ...
    std::uint8_t fingerprint_type = 0;  // 1 SHA-1, 2 SHA-256, ...
    std::vector<std::uint8_t> fingerprint;

    bool operator==(const SshfpRecord&) const = default;
};

// Whether the records allowed a comparison.
enum class SshfpFound : std::uint8_t {
    none = 0,      // no records
    found = 1,     // records were given and compared
    unusable = 2,  // no usable answer: the key or a record does not allow a comparison, or the
                   // lookup failed; `matched` and `secure` then carry no meaning
};

// The three facts of a comparison, as an OpenSSH client gives them.
struct SshfpVerdict {
    SshfpFound found = SshfpFound::none;
    bool matched = false;  // at least one record held the key's digest and none a different one
    bool secure = false;   // DNSSEC vouched for the whole answer (passed through unchanged)

    bool operator==(const SshfpVerdict&) const = default;
};

// Compares the server's host key with SSHFP records. `key_blob` is the plain public key in the SSH
// wire encoding (its first field names the algorithm); empty when the SSH library could not encode
// the key, which makes the answer unusable. RSA, ECDSA (any curve) and Ed25519 keys can be compared;
// DSA, security-key and other keys cannot (unusable when there is at least one record). A record of
// a fingerprint type other than SHA-1 (1) and SHA-256 (2) anywhere in the list makes the answer
// unusable. Digests are compared in constant time.
SshfpVerdict verify_sshfp(std::span<const std::uint8_t> key_blob, std::span<const SshfpRecord> records,
                          bool dnssec_secure);

// ---------------------------------------------------------------------------------------------
// The lookup.

// A zone whose name servers are given directly (tests: an authoritative server on 127.0.0.1).
struct StubZone {
    std::string zone;                    // "example.net."
    std::vector<std::string> addresses;  // "127.0.0.1@5353", "::1"
};

// Where the validating resolver gets its configuration. `system_resolver_config()` is what
// connections use; tests give their own (stub zones and trust anchors, no system resolver).
struct ResolverConfig {
    std::string resolv_conf;                 // name servers to forward to; empty: none
    std::string trust_anchor_file;           // trust anchors (root.key form); empty: none
    std::vector<std::string> trust_anchors;  // DS or DNSKEY records in zone-file text
    std::vector<StubZone> stub_zones;
    std::chrono::milliseconds time_limit{10'000};  // for the whole lookup
};

// /etc/resolv.conf and the root trust anchor of the system (dns-root-data), 10 seconds.
ResolverConfig system_resolver_config();

// What one SSHFP lookup gave.
struct SshfpAnswer {                   // the name has SSHFP records
    std::vector<SshfpRecord> records;  // in answer order
    bool secure = false;               // every record of the answer was validated secure
};
struct NoSshfpRecords {};    // the name or its SSHFP records do not exist
struct NoDnsConfiguration {  // the configuration could not be read
    std::string reason;
};
struct ResolverUnavailable {  // the resolver could not be set up
    std::string reason;
};
struct LookupTimedOut {};
struct LookupError {
    std::string reason;
};
using SshfpLookupOutcome = std::variant<SshfpAnswer, NoSshfpRecords, NoDnsConfiguration, ResolverUnavailable,
                                        LookupTimedOut, LookupError>;

// Looks up the SSHFP records of `name` (a fully qualified name ending in ".") with a validating
// resolver built from `config` for this lookup alone. Blocking; ends by `config.time_limit`.
SshfpLookupOutcome lookup_sshfp_blocking(const std::string& name, const ResolverConfig& config);

// The lookup as the check awaits it. Production: `unbound_lookup(config)`, which runs
// `lookup_sshfp_blocking` on the blocking pool, never on a runtime worker. Tests may give any other.
using SshfpLookup = std::function<boost::asio::awaitable<SshfpLookupOutcome>(std::string name)>;
SshfpLookup unbound_lookup(ResolverConfig config);

// The DNS step of the host-key check: skips address literals (also in brackets), looks up the
// host's SSHFP records through `lookup` and compares them with the key (`verify_sshfp`). Every
// failure is logged (target quorv_lib::ssh::dnsfp) and answers `SshfpFound::unusable`; nothing
// throws. Must run on a runtime worker (the default lookup awaits the blocking pool).
boost::asio::awaitable<SshfpVerdict> dns_fingerprint_check(std::string host,
                                                           std::vector<std::uint8_t> key_blob,
                                                           SshfpLookup lookup);

}  // namespace quorv::ssh::dnsfp
