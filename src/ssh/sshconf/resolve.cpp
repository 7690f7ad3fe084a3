#include "ssh/sshconf/resolve.hpp"

namespace quorv::ssh::sshconf {

ResolvedHostConfig resolve_host_config(std::span<const ConfigFileInput>, const HostConfigRequest& request,
                                       ConfigEnv&) {
    ResolvedHostConfig resolved;
    resolved.requested_host = request.host;
    resolved.hostname = request.host;
    return resolved;
}

std::vector<std::string> finish_host_config(ResolvedHostConfig&, ConfigEnv&) {
    return {};
}

std::string apply_cname_rules(std::span<const std::string>, const std::string& name, const std::string&) {
    return name;
}

}  // namespace quorv::ssh::sshconf
