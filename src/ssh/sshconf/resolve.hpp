// The OpenSSH client configuration that applies to one host: the caller's own options first, then
// the files, the host name (Hostname, canonicalisation), a second reading when canonicalisation or
// "Match final" asks for it, and finally the expansion and checks of the resolved values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/config_reader.hpp"

namespace quorv::ssh::sshconf {

struct HostConfigRequest {
    std::string host;                                          // as the user gave it
    std::vector<std::pair<std::string, std::string>> options;  // the caller's own (keyword, value) lines
    std::optional<std::string> remote_command;                 // for Match command and sessiontype
};

struct ResolvedHostConfig : OptionRecord {
    std::string requested_host;
    std::string hostname;           // the host to connect to, after Hostname and canonicalisation
    std::vector<LineRecord> lines;  // the merged line trace
    bool reparsed = false;          // the files were read a second time
};

// Never fails: every problem met while reading is an error record of the trace.
ResolvedHostConfig resolve_host_config(std::span<const ConfigFileInput> files,
                                       const HostConfigRequest& request, ConfigEnv& env);

// Expands tokens in the resolved values and checks them; returns the problems in the order found
// ("User: {reason}", "{keyword}: {reason}", "forward path: {reason}", "SetEnv: {reason}",
// "Invalid number of ConnectionAttempts"). A value that fails to expand keeps its text.
std::vector<std::string> finish_host_config(ResolvedHostConfig& resolved, ConfigEnv& env);

// The canonical name permitted by CanonicalizePermittedCNAMEs rules, in lower case, or `name`.
std::string apply_cname_rules(std::span<const std::string> rules, const std::string& name,
                              const std::string& cname);

}  // namespace quorv::ssh::sshconf
