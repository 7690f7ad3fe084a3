/*
 * Reorders a comma list of host-key algorithms by what the known_hosts files already hold for a
 * host. recorded_host_key_types reads those files and collects the distinct key types, and
 * order_host_key_algorithms takes that list and moves the matching algorithms to the front. The
 * two meet in host_key_algorithm_key_type, which turns an algorithm name into the key type a
 * known_hosts line carries.
 */
#include "ssh/hostkeys/host_key_order.hpp"

#include <algorithm>

#include "ssh/hostkeys/host_key_check.hpp"
#include "ssh/hostkeys/host_key_names.hpp"

namespace quorv::ssh::hostkeys {

namespace kh = knownhosts;

std::vector<std::string> recorded_host_key_types(const sshconf::HostKeyPolicy& policy, std::string_view host,
                                                 std::uint16_t port) {
    const HostKeyNames names = host_key_names(policy, host, port, AddressResolver{});
    std::vector<std::string> paths = policy.user_known_hosts_files;
    paths.insert(paths.end(), policy.global_known_hosts_files.begin(), policy.global_known_hosts_files.end());
    std::vector<std::string> types;
    for (const auto& entry : load_known_hosts_files(paths, true)) {
        // A line marked @revoked or @cert-authority does not record a plain key of the host, so
        // its type must not pull an algorithm forward.
        if (entry.marker != kh::HostMarker::None) continue;
        const auto lookup_names = names.host_lookup_names();
        if (std::none_of(lookup_names.begin(), lookup_names.end(),
                         [&](const std::string& name) { return kh::entry_matches_name(entry, name); }))
            continue;
        std::string type(kh::key_type_name(false, entry.parsed_key.kind));
        // Several lines can hold keys of one type; the first keeps its place and the others add
        // nothing.
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
    }
    return types;
}

std::string host_key_algorithm_key_type(std::string_view algorithm) {
    constexpr std::string_view cert_suffix = "-cert-v01@openssh.com";
    std::string name(algorithm);
    if (name.ends_with(cert_suffix)) {
        name.erase(name.size() - cert_suffix.size());
        if (name.starts_with("sk-")) name += "@openssh.com";
    }
    if (name == "rsa-sha2-256" || name == "rsa-sha2-512") return "ssh-rsa";
    return name;
}

// With "ssh-rsa" recorded, "ssh-ed25519,rsa-sha2-512,rsa-sha2-256" becomes
// "rsa-sha2-512,rsa-sha2-256,ssh-ed25519".
std::string order_host_key_algorithms(std::string_view algorithms, const std::vector<std::string>& recorded) {
    std::vector<std::string> first;
    std::vector<std::string> rest;
    std::size_t start = 0;
    // After a trailing comma start equals the size; substr then gives an empty name, which is
    // skipped, and the loop ends at the missing comma.
    while (start <= algorithms.size()) {
        const auto comma = algorithms.find(',', start);
        const auto end = comma == std::string_view::npos ? algorithms.size() : comma;
        std::string name(algorithms.substr(start, end - start));
        if (!name.empty()) {
            const bool known = std::find(recorded.begin(), recorded.end(),
                                         host_key_algorithm_key_type(name)) != recorded.end();
            (known ? first : rest).push_back(std::move(name));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // No match returns the text as it came, empty names included; a regrouped list loses them.
    if (first.empty()) return std::string(algorithms);
    std::string out;
    for (const auto* group : {&first, &rest})
        for (const auto& name : *group) out += (out.empty() ? "" : ",") + name;
    return out;
}

}  // namespace quorv::ssh::hostkeys
