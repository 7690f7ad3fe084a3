// The OpenSSH host-key check of a connection whose options carry a host-key policy: the key
// policy (RequiredRSASize, RevokedHostKeys, NoHostAuthenticationForLocalhost), the known_hosts
// files and the KnownHostsCommand output, @cert-authority host certificates, @revoked lines,
// CheckHostIP, and the StrictHostKeyChecking decision:
//
//   lookup      yes        accept-new         no                  ask
//   Found       accept     accept             accept              accept
//   Changed     refuse     refuse             accept (warning)    refuse
//   Revoked     refuse     refuse             refuse              refuse
//   NotFound    refuse     accept, record     accept, record      ask the user
//   Error       refuse     refuse             refuse              refuse
//
// Every call blocks (file reads, the address lookup, the command): run it on the blocking pool.
// Nothing is kept between calls. Log target quorv_lib::ssh::hostkeys.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/base/host_key.hpp"
#include "ssh/hostkeys/host_key_names.hpp"
#include "ssh/hostkeys/known_hosts_command.hpp"
#include "ssh/knownhosts/hostfile.hpp"
#include "ssh/knownhosts/public_key.hpp"
#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::hostkeys {

inline constexpr std::string_view kHostKeysLogTarget = "quorv_lib::ssh::hostkeys";

// The server's host key: the plain key (a certificate's certified key) and, for a certificate,
// the certificate's own wire encoding.
struct ServerHostKey {
    std::string key_type;  // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    knownhosts::Bytes key_blob;
    std::optional<knownhosts::Bytes> certificate;
};

// From the key the connection read (its Base64 blob); a certificate gives its certified key.
ServerHostKey server_host_key_from(const HostKey& key);

struct HostKeyDecision {
    enum class Kind : std::uint8_t { accept, accept_and_record, refuse, ask };
    Kind kind = Kind::accept;
    std::string message;                   // refuse: the sentence shown to the user
    std::string fingerprint;               // ask
    std::optional<std::string> randomart;  // ask, with VisualHostKey
    std::optional<std::string> note;       // ask: why the key is asked about, when not the usual

    static HostKeyDecision accepted() { return {}; }
    static HostKeyDecision refused(std::string text) { return {Kind::refuse, std::move(text), {}, {}, {}}; }
    bool operator==(const HostKeyDecision&) const = default;
};

// What the check needs from the machine beyond the files: the CheckHostIP lookup, the command's
// limit and token values, and the clock for certificates.
struct HostKeyCheckEnv {
    AddressResolver resolver = system_address_resolver();
    std::chrono::milliseconds command_limit = kKnownHostsCommandLimit;
    // %-tokens of the KnownHostsCommand besides %f %H %I %K %t (%h, %p, %r, %u, ... of the host).
    sshconf::TokenContext command_tokens;
    std::function<std::uint64_t()> now;  // seconds since the epoch; empty: the system clock
};

// Why a host that a @cert-authority line ({source}:{line}) covers is checked by its plain key:
// libssh 0.10 offers no certificate host-key algorithm, so a server never sends its certificate.
std::string certificate_not_offered_text(const std::string& host_name, const std::string& source,
                                         std::uint32_t line);

// RSA size, revoked-keys files, the local-host exemption: Refuse or Accept, or none to go on.
std::optional<HostKeyDecision> precheck_host_key(const sshconf::HostKeyPolicy& policy, std::string_view host,
                                                 const ServerHostKey& key);

HostKeyDecision check_host_key(const sshconf::HostKeyPolicy& policy, std::string_view host,
                               std::uint16_t port, const ServerHostKey& key, const HostKeyCheckEnv& env = {});

// Appends the key (a certificate as its certified key) under the names to the first user
// known_hosts file, hashed with HashKnownHosts. Success and failure are only logged.
void add_host_key(const sshconf::HostKeyPolicy& policy, std::string_view host, std::uint16_t port,
                  const ServerHostKey& key, const HostKeyCheckEnv& env = {});

// The certificate of a blob, or why not ("not a certificate", the parser's message).
std::variant<knownhosts::CertificateInfo, std::string> certificate_from_blob(knownhosts::ByteView blob);

// The entries of known_hosts files in order; unreadable files give nothing, bad lines are logged
// ("known_hosts: {file}:{line}: {problem}") unless `quiet`. With `names`, only the entries whose
// host field matches one of them are read (all a host's lookup looks at), which keeps a check
// against a large file quick; bad lines are then those of that host, as ssh reports them.
std::vector<knownhosts::KnownHostEntry> load_known_hosts_files(
    const std::vector<std::string>& paths, bool quiet = false,
    std::optional<std::span<const std::string>> names = std::nullopt);

// RSA size in bits from the key blob as the check counts it (0 when not RSA or unreadable).
std::uint32_t rsa_modulus_bits(knownhosts::ByteView key_blob);

}  // namespace quorv::ssh::hostkeys
