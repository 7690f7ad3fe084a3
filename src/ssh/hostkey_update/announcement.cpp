/*
 * Decides what to do when a server announces its host keys: nothing, update the user's known hosts
 * files, or first have the server prove that it holds the new keys. The announced keys are
 * filtered and then compared with every line of those files, which sorts them into recorded, new
 * and no longer announced. Lines that are hard to edit, or keys also used under other names, call
 * off the whole update. Nothing is written here; the outcome carries the plan, and the state
 * remembers that an announcement was handled.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <variant>

#include "logging/log.hpp"
#include "ssh/hostkey_update/hostkey_update.hpp"

namespace quorv::ssh::hostkey_update {

namespace kh = knownhosts;

namespace {

bool same(const kh::ParsedPublicKey& a, const kh::ParsedPublicKey& b) {
    return a.plain_blob == b.plain_blob;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool permitted(const kh::ParsedPublicKey& key, const std::vector<std::string>& algorithms) {
    // An RSA key has one key type but several signature algorithms, so allowing any of the three
    // permits the key. Other families are looked up by their type name.
    if (key.kind.family == kh::KeyKind::Family::Rsa)
        return contains(algorithms, "rsa-sha2-256") || contains(algorithms, "rsa-sha2-512") ||
               contains(algorithms, "ssh-rsa");
    return contains(algorithms, kh::key_type_name(false, key.kind));
}

// "[127.0.0.1]:2222", "127.0.0.1" and "::1" are loopback addresses.
bool loopback_address_name(std::string_view name) {
    std::string_view address = name;
    if (name.starts_with('[')) {
        const auto close = name.find("]:");
        if (close != std::string_view::npos) address = name.substr(1, close - 1);
    }
    const std::string text(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::size_t pattern_count(const kh::KnownHostEntry& entry, bool& wildcard) {
    const auto* patterns = std::get_if<kh::HostPatterns>(&entry.host_field);
    wildcard = false;
    // A host field that is not a pattern list counts as one name without wildcards.
    if (patterns == nullptr) return 1;
    for (const auto& p : patterns->patterns)
        wildcard = wildcard || p.find_first_of("*?") != std::string::npos;
    return patterns->patterns.size();
}

}  // namespace

AnnouncementOutcome receive_server_host_keys(HostKeyUpdateState& state, const sshconf::HostKeyPolicy& policy,
                                             std::string_view host, std::uint16_t port,
                                             const std::vector<kh::ParsedPublicKey>& keys,
                                             const hostkeys::AddressResolver& resolver) {
    using Action = AnnouncementOutcome::Action;
    AnnouncementOutcome outcome;
    // `seen` is set only after the `enabled` test, so with updates disabled a repeated
    // announcement is ignored rather than treated as a protocol error.
    if (state.seen) {
        QLOG_ERROR(kLogTarget, "{}:{}: server already sent hostkeys", host, port);
        outcome.action = Action::protocol_error;
        return outcome;
    }
    if (!state.enabled) return outcome;
    state.seen = true;

    std::vector<kh::ParsedPublicKey> accepted;
    for (const auto& key : keys) {
        if (key.is_certificate || key.kind.family == kh::KeyKind::Family::MlDsa44Ed25519) continue;
        const std::string_view name = kh::key_type_name(false, key.kind);
        if (!permitted(key, policy.host_key_algorithms)) {
            QLOG_DEBUG(kLogTarget, "{} key not permitted by HostkeyAlgorithms", name);
            continue;
        }
        if (std::any_of(accepted.begin(), accepted.end(), [&](const auto& k) { return same(k, key); })) {
            QLOG_ERROR(kLogTarget, "received duplicated {} host key", name);
            // One duplicate discards the whole announcement, including the keys already accepted.
            // It also means each accepted key is unique, which the matching below relies on.
            return outcome;
        }
        accepted.push_back(key);
    }
    if (accepted.empty()) {
        QLOG_DEBUG(kLogTarget, "server sent no hostkeys");
        return outcome;
    }

    hostkeys::HostKeyNames names = hostkeys::host_key_names(policy, host, port, resolver);
    // Without an address name, lines are matched by host name alone and the rule that a line must
    // carry both names does not apply.
    if (names.address_name &&
        (*names.address_name == names.host_name || loopback_address_name(*names.address_name)))
        names.address_name.reset();

    // Runs parallel to `accepted`: matched[i] tells whether accepted[i] was found on a line for
    // this host.
    std::vector<bool> matched(accepted.size(), false);
    std::vector<kh::ParsedPublicKey> old_keys;
    std::vector<kh::ParsedPublicKey> other_line_keys;
    bool complex = false;
    bool other_name = false;
    for (const auto& path : policy.user_known_hosts_files) {
        for (const auto& entry : hostkeys::load_known_hosts_files({path}, true)) {
            if (entry.parsed_key.is_certificate) continue;
            const bool host_match = kh::entry_matches_name(entry, names.host_name);
            const bool address_match =
                names.address_name && kh::entry_matches_name(entry, *names.address_name);
            if (!host_match && !address_match) {
                // An announced key on another host's line blocks the update. The keys of all such
                // lines are also kept, because which keys are deprecated is known only after every
                // file has been read.
                if (std::any_of(accepted.begin(), accepted.end(),
                                [&](const auto& k) { return same(k, entry.parsed_key); }))
                    other_name = true;
                other_line_keys.push_back(entry.parsed_key);
                continue;
            }
            if (entry.marker != kh::HostMarker::None) {
                complex = true;
                continue;
            }
            if (std::holds_alternative<kh::HostPatterns>(entry.host_field)) {
                bool wildcard = false;
                const std::size_t n = pattern_count(entry, wildcard);
                // When an address is in play, a line with several names must match both host and
                // address. If only the address matches, the line is left out of the comparison; if
                // only the host matches, it is still compared, but the update is off either way.
                if (names.address_name && n >= 2) {
                    if (!host_match) {
                        other_name = true;
                        continue;
                    }
                    if (!address_match) other_name = true;
                }
                // "name,address" is the longest list that can be handled; a third name or a
                // wildcard makes the line cover more than this host.
                if (n > 2 || wildcard) {
                    complex = true;
                    continue;
                }
            }
            bool recorded = false;
            for (std::size_t i = 0; i < accepted.size() && !recorded; ++i) {
                if (same(accepted[i], entry.parsed_key)) {
                    matched[i] = true;
                    recorded = true;
                }
            }
            // The line belongs to this host but its key was not announced, so the key is a
            // candidate for removal.
            if (!recorded) old_keys.push_back(entry.parsed_key);
        }
    }

    // Example: keys A and B are announced and the files hold A and C for this host. `matched` is
    // {true, false}, new_count is 1 and `old_keys` is {C}, so B goes to `to_prove` and the action
    // is prove_and_update.
    const auto new_count = static_cast<std::size_t>(std::count(matched.begin(), matched.end(), false));
    if (new_count == 0 && old_keys.empty()) {
        QLOG_DEBUG(kLogTarget, "no new or deprecated keys from server");
        return outcome;
    }
    if (complex) {
        QLOG_DEBUG(kLogTarget,
                   "CA/revocation marker, manual host list or wildcard host pattern found, skipping "
                   "UserKnownHostsFile update");
        return outcome;
    }
    if (other_name) {
        QLOG_DEBUG(kLogTarget,
                   "host key found matching a different name/address, skipping UserKnownHostsFile update");
        return outcome;
    }
    for (const auto& old : old_keys) {
        // A deprecated key that another name still uses stops the update as a whole, not just the
        // removal of that key.
        if (std::any_of(other_line_keys.begin(), other_line_keys.end(),
                        [&](const auto& k) { return same(k, old); })) {
            QLOG_DEBUG(kLogTarget,
                       "key(s) for {} exist under other names; skipping UserKnownHostsFile update",
                       names.host_name);
            return outcome;
        }
    }

    // The plan is filled in before any proof exists. With prove_and_update, the entries whose
    // `matched` flag is false are still unproven and must not be recorded until the server has
    // answered for them.
    outcome.update = HostKeyUpdate{accepted, matched, old_keys, names.host_name, names.address_name};
    if (new_count == 0) {
        outcome.action = Action::update;
        return outcome;
    }
    QLOG_DEBUG(kLogTarget, "asking server to prove ownership for {} keys", new_count);
    // Keeps the order of `accepted`, so the n-th key to prove is the n-th false flag in `matched`.
    for (std::size_t i = 0; i < accepted.size(); ++i)
        if (!matched[i]) outcome.to_prove.push_back(accepted[i]);
    outcome.action = Action::prove_and_update;
    return outcome;
}

}  // namespace quorv::ssh::hostkey_update
