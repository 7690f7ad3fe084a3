/*
 * Decides whether a connection may take part in host-key rotation by running checks in a fixed
 * order, where the first one that settles the matter returns. Policy switches come first, so a
 * disabled setup reads no files; then the known_hosts files are loaded and queried for the host
 * names and, separately, for the address.
 */
#include <variant>

#include "logging/log.hpp"
#include "ssh/hostkey_update/hostkey_update.hpp"

namespace quorv::ssh::hostkey_update {

namespace kh = knownhosts;

bool allow_host_key_updates(const sshconf::HostKeyPolicy& policy, std::string_view host, std::uint16_t port,
                            const hostkeys::ServerHostKey& key, bool user_confirmed,
                            const hostkeys::AddressResolver& resolver) {
    if (policy.update_host_keys == 0 || !policy.known_hosts_check || policy.user_known_hosts_files.empty())
        return false;
    if (hostkeys::precheck_host_key(policy, host, key)) return false;
    const hostkeys::HostKeyNames names = hostkeys::host_key_names(policy, host, port, resolver);
    const auto user = hostkeys::load_known_hosts_files(policy.user_known_hosts_files, true);
    const auto global = hostkeys::load_known_hosts_files(policy.global_known_hosts_files, true);
    const std::vector<std::string> host_only = names.host_lookup_names();
    // Runs before the `user_confirmed` shortcut, so a certificate from a CA trusted in either set
    // of files rules rotation out even when the user accepted the key. A blob that does not parse
    // falls through to the plain-key checks.
    if (key.certificate) {
        auto info = hostkeys::certificate_from_blob(*key.certificate);
        if (const auto* cert = std::get_if<kh::CertificateInfo>(&info)) {
            std::vector<kh::KnownHostEntry> all = user;
            all.insert(all.end(), global.begin(), global.end());
            if (kh::is_trusted_ca(all, host_only, cert->ca_key_type, cert->ca_key_blob)) {
                QLOG_DEBUG(kLogTarget, "certificate host key in use; disabling UpdateHostKeys");
                return false;
            }
        }
    }
    if (user_confirmed) return true;
    if (!std::holds_alternative<kh::lookup::Found>(
            kh::lookup_host_key(user, host_only, key.key_type, key.key_blob))) {
        QLOG_DEBUG(kLogTarget, "host key not in UserKnownHostsFile; disabling UpdateHostKeys");
        return false;
    }
    if (!names.address_name) return true;
    const std::vector<std::string> address_only{*names.address_name};
    if (std::holds_alternative<kh::lookup::Found>(
            kh::lookup_host_key(user, address_only, key.key_type, key.key_blob)))
        return true;
    // Reached when the user's files list the key under the host but not under the address. A
    // global match for the address then refuses; no match in either place still allows.
    if (std::holds_alternative<kh::lookup::Found>(
            kh::lookup_host_key(global, address_only, key.key_type, key.key_blob))) {
        QLOG_DEBUG(kLogTarget, "host key found in GlobalKnownHostsFile; disabling UpdateHostKeys");
        return false;
    }
    return true;
}

}  // namespace quorv::ssh::hostkey_update
