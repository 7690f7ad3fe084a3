// The OpenSSH configuration of one connection of a saved session: its own option lines (with the
// host, port and user) and, for an imported session, the stored copies of its configuration files,
// resolved for the host. Match exec commands run only when approved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/resolve.hpp"

namespace quorv::ssh::sshconf {

struct SessionOptionsInput;

struct SessionResolution {
    ResolvedHostConfig resolved;
    std::vector<std::string> problems;    // consistency problems of the resolved values
    std::vector<std::string> unapproved;  // Match exec commands asked for but not approved, in order
    std::string home_dir;                 // "~" of the paths below
    std::string system_dir;               // the system configuration directory
};

// `base` answers everything the stored texts do not: the machine's facts and the Match exec
// commands (which it runs only when approved, recording the others).
SessionResolution resolve_session_config(const SessionOptionsInput& options, std::string_view host,
                                         std::uint16_t port, std::string_view user, SystemConfigEnv& base);

}  // namespace quorv::ssh::sshconf
