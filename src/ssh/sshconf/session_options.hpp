// The per-connection options of one host, resolved from the OpenSSH client configuration and the
// session's own SSH options. The builder is also the gate: an option that weakens the connection
// takes effect only when the user accepted its text, an option that runs a program only when the
// user approved the exact command; otherwise the safe value is used and the reason logged, and a
// ProxyCommand that is not approved refuses the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/auth_options.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "ssh/sshconf/connection_options.hpp"
#include "ssh/sshconf/environment.hpp"
#include "ssh/sshconf/forwarding_options.hpp"
#include "ssh/sshconf/library_algorithms.hpp"
#include "ssh/sshconf/session_resolution.hpp"

namespace quorv::ssh::sshconf {

enum class ControlMasterMode : std::uint8_t { no = 0, yes = 1, automatic = 2, ask = 3, autoask = 4 };

// ControlPath, ControlMaster and ControlPersist.
struct ControlSharing {
    std::optional<std::string> path;  // none: no sharing place
    ControlMasterMode mode = ControlMasterMode::no;
    // none: the master is not held after its last session; zero: held until the process ends.
    std::optional<std::chrono::seconds> persist;

    bool operator==(const ControlSharing&) const = default;
};

enum class StrictHostKeyChecking : std::uint8_t { yes = 0, accept_new = 1, no = 2, ask = 3 };

// How the host key of the connection is checked (OpenSSH known-hosts files and their options).
struct HostKeyPolicy {
    std::vector<std::string> user_known_hosts_files;
    std::vector<std::string> global_known_hosts_files;
    std::vector<std::string> revoked_keys_files;
    std::string fingerprint_hash = "sha256";
    std::vector<std::string> ca_signature_algorithms;
    std::vector<std::string> host_key_algorithms;
    // The engine's second host-key list: the usual key types when known_hosts files are checked.
    std::vector<std::string> second_host_key_algorithms;
    std::optional<std::string> host_key_alias;  // lower case
    std::optional<std::string> known_hosts_command;
    std::uint64_t required_rsa_size = 1024;
    bool known_hosts_check = false;
    bool check_host_ip = false;
    bool hash_known_hosts = false;
    bool no_host_auth_for_localhost = false;
    bool visual_host_key = false;
    bool proxy_in_use = false;
    bool warn_weak_crypto = true;
    std::uint8_t update_host_keys = 0;  // 0 no, 1 yes, 2 ask
    StrictHostKeyChecking strict_host_key_checking = StrictHostKeyChecking::ask;
    std::uint8_t verify_host_key_dns = 0;  // 0 no, 1 yes, 2 ask

    bool operator==(const HostKeyPolicy&) const = default;
};

struct ProxyCommandSpec {
    std::string command;        // the approved template ("%h", "%p", ... not yet expanded)
    std::string host;           // the host name the configuration was matched with ("%n")
    std::string host_key_name;  // HostKeyAlias, else `host` ("%k")
    bool use_fdpass = false;

    bool operator==(const ProxyCommandSpec&) const = default;
};

// Transport settings (the base: engine configuration, networking, weakenings, applied options)
// and the groups the configuration gives beyond them. Groups left empty mean "not configured":
// no sharing, the application's own host-key store, Quorv's own login driver, the channel defaults.
struct SessionOptions : ConnectionOptions {
    std::optional<ControlSharing> control_sharing;   // never for auxiliary connections
    std::optional<std::string> log_level;            // LogLevel as written
    std::vector<std::string> log_verbose;            // LogVerbose arguments
    std::optional<AuthOptions> auth;                 // none: the login driver's own order
    std::shared_ptr<const HostKeyPolicy> host_keys;  // none: the application's host identity store
    std::optional<std::string> refuse_connection;    // set: the connection is refused with this text
    std::optional<ProxyCommandSpec> proxy_command;
    std::shared_ptr<const SessionChannelOptions> session_channel;  // none: the channel defaults
    std::optional<TunnelRequest> tunnel;
    std::shared_ptr<const ForwardingSettings> forwarding;         // none for auxiliary connections
    std::optional<std::vector<std::string>> hostbased_key_types;  // HostbasedAuthentication yes
    std::optional<std::string> pkcs11_provider;                   // approved PKCS11Provider
};

// One stored copy of an OpenSSH configuration file of an imported session.
struct StoredConfigFile {
    std::string path;
    std::string text;
    bool user = false;  // the user's own file (not the system-wide one nor an included one)

    bool operator==(const StoredConfigFile&) const = default;
};

// Where an imported session's options came from: the Host alias and the files, read from their
// stored texts and never from disk.
struct StoredConfig {
    std::string alias;
    std::vector<StoredConfigFile> files;

    bool operator==(const StoredConfig&) const = default;
};

// The session's SSH options as the builder reads them. `approved_commands` and
// `accepted_weakenings` are plain texts: for a saved session only the current user's own verified
// approvals; `lines_checked` is set for them, so the session's own lines count only through those.
struct SessionOptionsInput {
    std::optional<StoredConfig> imported;
    std::vector<std::string> lines;
    std::vector<std::string> approved_commands;
    std::vector<std::string> accepted_weakenings;
    bool lines_checked = false;
};

// The options of one connection. `options` null, or with neither an imported configuration nor
// option lines: the engine defaults, no configuration read. Auxiliary connections (jump hops,
// routes) set the session's own lines aside and get no sharing, channel or forwarding settings.
// Never fails: problems are logged or carried in `refuse_connection`.
SessionOptions build_session_options(const SessionOptionsInput* options, std::string_view host,
                                     std::uint16_t port, std::string_view user, bool auxiliary,
                                     const LibraryAlgorithms& library = LibraryAlgorithms::installed());

// The steps after the resolution, for a resolution made by the caller (`options.lines` already set
// aside for an auxiliary connection).
SessionOptions session_options_from(const SessionResolution& resolution, const SessionOptionsInput& options,
                                    std::string_view host, bool auxiliary,
                                    const LibraryAlgorithms& library = LibraryAlgorithms::installed(),
                                    const Environment& env = process_environment());

// The refusal of a ProxyCommand that is not approved.
std::string proxy_command_refusal(std::string_view command);

// The channel options a session uses when its options carry none.
SessionChannelOptions default_session_channel_options();

// The engine's lists in the form the SSH client takes (comma lists of names libssh has; the
// client's own key-exchange extension names are left to libssh) and whether to offer compression.
struct EngineLists {
    std::string kex;
    std::string host_key_algorithms;
    std::string ciphers;
    std::string macs;
    std::string public_key_algorithms;  // empty: no restriction
    bool compression = false;

    bool operator==(const EngineLists&) const = default;
};
EngineLists engine_lists(const ConnectionOptions& options,
                         const LibraryAlgorithms& library = LibraryAlgorithms::installed());

}  // namespace quorv::ssh::sshconf
