// The host-key verification of a connection whose options carry an OpenSSH host-key policy, in
// this order: the key policy (RequiredRSASize, RevokedHostKeys, the local-host exemption); SSHFP
// records in DNS when VerifyHostKeyDNS is on (a DNSSEC-secured match under "yes" accepts at once,
// any other answer only tells the question "dnsMatch"); then the known_hosts check when the
// policy asks for it, else the application's own store under StrictHostKeyChecking; last the
// user, when the check says to ask. Rule refusals are sent as "ssh-hostkey-refused"; a user's
// refusal is not.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

#include "core/result.hpp"
#include "ssh/base/host_key.hpp"
#include "ssh/dnsfp/dnsfp.hpp"
#include "ssh/hostkeys/host_key_check.hpp"
#include "ssh/hostkeys/verify.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::hostkeys {

// What a verification found out, for the rest of the connection (host-key rotation).
struct PolicyCheckOutcome {
    std::optional<bool> dns_match;  // set when the DNS step ran
    bool accepted = false;
    bool known = false;         // the known_hosts files held the key
    bool accepted_now = false;  // the user accepted it at the question of this connection
};

struct PolicyCheckContext {
    std::shared_ptr<const sshconf::HostKeyPolicy> policy;
    IdentityCheckContext identity;                // the own store, the question, the refusal events, the pool
    dnsfp::SshfpLookup dns_lookup;                // empty: the system's validating resolver
    std::shared_ptr<const HostKeyCheckEnv> env;   // null: the system's
    std::shared_ptr<PolicyCheckOutcome> outcome;  // null: nobody reads it
};

// Success when the key is trusted; a refusal is SshError::connection_failed with its sentence.
boost::asio::awaitable<Status> verify_host_key_with_policy(PolicyCheckContext context, HostKey key);

// The check as the connection's hook.
HostKeyCheck make_policy_host_key_check(PolicyCheckContext context);

}  // namespace quorv::ssh::hostkeys
