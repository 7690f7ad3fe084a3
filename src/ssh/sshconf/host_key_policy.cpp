/*
 * Builds the HostKeyPolicy of one session from its resolved options. build_host_key_policy reads
 * the keywords one by one and fills the matching fields, while the small helpers before it turn
 * option words into flags and modes and decide what an unset keyword means. Two weakening
 * settings, strictness "no" and the localhost exemption, take effect only when
 * is_weakening_accepted agrees. The signature and host key algorithms come ready from the
 * transport options.
 */
#include "ssh/sshconf/host_key_policy.hpp"

#include <algorithm>

#include "ssh/sshconf/algorithm_lists.hpp"
#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Unset and "no" both give false, and every other word gives true, so this suits flags that are
// off by default.
bool set_not_no(const ResolvedConfig& o, Keyword k) {
    const auto v = o.first(k);
    return v && *v != "no";
}

// Unset, unknown words and a "no" that was not accepted all end as ask, so a refused weakening
// still leaves the user a question instead of turning the check off.
StrictHostKeyChecking strictness(const ResolvedConfig& o, const ConnectionOptions& transport) {
    const auto v = o.first(Keyword::StrictHostKeyChecking);
    if (v == "yes") return StrictHostKeyChecking::yes;
    if (v == "accept-new") return StrictHostKeyChecking::accept_new;
    if (v == "no")
        return is_weakening_accepted(transport, o, Keyword::StrictHostKeyChecking, "no")
                   ? StrictHostKeyChecking::no
                   : StrictHostKeyChecking::ask;
    return StrictHostKeyChecking::ask;
}

// The result is 0 for off, 1 for yes and 2 for ask, the same numbering that update_host_keys_mode
// uses.
std::uint8_t verify_dns_mode(const ResolvedConfig& o) {
    const auto v = o.first(Keyword::VerifyHostKeyDNS);
    if (v == "yes" || v == "true") return 1;
    if (v == "ask") return 2;
    return 0;
}

// The user's known-hosts list is the usual single file: written "~/.ssh/known_hosts" (the reader
// may already have put the home directory in place of "~").
bool usual_user_known_hosts(const ResolvedConfig& o, const std::string& home) {
    const auto all = o.all(Keyword::UserKnownHostsFile);
    // An unset keyword counts as usual because the defaults then apply. A list of two files never
    // does, even if both are default paths.
    if (all.empty()) return true;
    return all.size() == 1 && (all[0] == "~/.ssh/known_hosts" || all[0] == home + "/.ssh/known_hosts");
}

// An explicit value decides alone, and any word but "yes" or "ask" means 0. Only an unset keyword
// takes its default from other options.
std::uint8_t update_host_keys_mode(const ResolvedConfig& o, const std::string& home) {
    if (const auto v = o.first(Keyword::UpdateHostKeys)) {
        if (*v == "yes") return 1;
        if (*v == "ask") return 2;
        return 0;
    }
    const auto dns = o.first(Keyword::VerifyHostKeyDNS);
    // The default is 1 only when DNS checking is unset or "no" and the user's list is the usual
    // one. With VerifyHostKeyDNS set to "ask", for example, it is 0 whatever the list holds.
    return (!dns || *dns == "no") && usual_user_known_hosts(o, home) ? 1 : 0;
}

bool sets_proxy(const ResolvedConfig& o, Keyword k) {
    const auto v = o.first(k);
    return v && *v != "none";
}

}  // namespace

std::vector<std::string> configured_path_list(const ResolvedConfig& options, Keyword keyword,
                                              const std::vector<std::string>& defaults,
                                              const std::string& home) {
    const auto all = options.all(keyword);
    std::vector<std::string> entries =
        all.empty() ? defaults : std::vector<std::string>(all.begin(), all.end());
    // This must come before the expansion and looks at the first entry only. An empty default
    // list, as for revoked keys, skips the test and is returned empty.
    if (!entries.empty() && is_none(entries.front())) return {};
    // Defaults pass through here too, which is why callers may write them with "~".
    for (std::string& e : entries) e = expand_home_prefix(e, home);
    return entries;
}

std::uint64_t parse_required_rsa_size(std::optional<std::string_view> value) {
    if (!value) return 1024;
    std::string_view digits = *value;
    // "+2048" gives 2048, while "+" alone leaves no digits and gives 1024.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 1024;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 1024;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With n at 1844674407370955161, a next digit 5
        // still fits and gives UINT64_MAX, but a 6 lowers the bound to 1844674407370955160 and the
        // result is 1024.
        if (n > (UINT64_MAX - d) / 10) return 1024;
        n = n * 10 + d;
    }
    return n;
}

HostKeyPolicy build_host_key_policy(const SessionResolution& resolution, const ConnectionOptions& transport,
                                    const std::vector<std::string>& approved_commands, bool imported) {
    const ResolvedConfig& o = resolution.resolved.options;
    const std::string& home = resolution.home_dir;
    HostKeyPolicy p;
    p.user_known_hosts_files = configured_path_list(o, Keyword::UserKnownHostsFile,
                                                    {"~/.ssh/known_hosts", "~/.ssh/known_hosts2"}, home);
    p.global_known_hosts_files = configured_path_list(
        o, Keyword::GlobalKnownHostsFile,
        {resolution.system_dir + "/ssh_known_hosts", resolution.system_dir + "/ssh_known_hosts2"}, home);
    p.revoked_keys_files = configured_path_list(o, Keyword::RevokedHostKeys, {}, home);
    if (const auto command = o.first(Keyword::KnownHostsCommand); command && !is_none(*command)) {
        // The approval is for the exact text of the command, so one changed character makes it a
        // different command. Without a match the field keeps its initial value and the rest of the
        // policy is built as usual.
        if (std::find(approved_commands.begin(), approved_commands.end(), *command) !=
            approved_commands.end())
            p.known_hosts_command = std::string(*command);
    }
    p.strict_host_key_checking = strictness(o, transport);
    // Imported sessions are always checked against known hosts, others only when the options name
    // a known-hosts file. The flag also decides below whether the second algorithm list is filled.
    p.known_hosts_check =
        imported || o.contains(Keyword::UserKnownHostsFile) || o.contains(Keyword::GlobalKnownHostsFile);
    // Lowered so that spellings differing only in ASCII case become one name.
    if (const auto alias = o.first(Keyword::HostKeyAlias)) p.host_key_alias = text::ascii_lower(*alias);
    p.check_host_ip = set_not_no(o, Keyword::CheckHostIP);
    p.hash_known_hosts = set_not_no(o, Keyword::HashKnownHosts);
    p.visual_host_key = set_not_no(o, Keyword::VisualHostKey);
    p.no_host_auth_for_localhost =
        set_not_no(o, Keyword::NoHostAuthenticationForLocalhost) &&
        is_weakening_accepted(transport, o, Keyword::NoHostAuthenticationForLocalhost, "yes");
    p.fingerprint_hash = std::string(o.first(Keyword::FingerprintHash).value_or("sha256"));
    p.required_rsa_size = parse_required_rsa_size(o.first(Keyword::RequiredRSASize));
    p.proxy_in_use = sets_proxy(o, Keyword::ProxyJump) || sets_proxy(o, Keyword::ProxyCommand);
    // An empty optional compares unequal to "no", so an unset keyword leaves the warning on.
    // set_not_no would turn it off.
    p.warn_weak_crypto = o.first(Keyword::WarnWeakCrypto) != "no";
    p.verify_host_key_dns = verify_dns_mode(o);
    p.update_host_keys = update_host_keys_mode(o, home);
    p.ca_signature_algorithms = transport.ca_signature_algorithms;
    p.host_key_algorithms = transport.client.host_keys;
    if (p.known_hosts_check)
        p.second_host_key_algorithms = {"ssh-ed25519",         "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                        "ecdsa-sha2-nistp521", "rsa-sha2-512",        "rsa-sha2-256"};
    return p;
}

}  // namespace quorv::ssh::sshconf
