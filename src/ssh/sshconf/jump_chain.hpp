// The jump hosts a ProxyJump value leads through, in the order ssh reaches them, each resolved from
// its own Host block; and the options each jump host of a connection is resolved with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/config_reader.hpp"
#include "ssh/sshconf/host_scan.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::sshconf {

// The hops of "ProxyJump `text`", the first one connected first. ssh reaches "h1,...,hn" by
// running "ssh -J h1,...,h(n-1) -W %h:%p hn": the last hop is reached through the others (its own
// ProxyJump is not used), a single hop through its own ProxyJump when it has one. Each hop is
// resolved from the Host block of its name as written (with the port and user written in the
// value); a name in `visited` (the names already on the way) is not taken again.
std::vector<JumpHost> resolve_jump_chain(const std::string& text, ConfigEnv& env,
                                         std::span<const ConfigFileInput> inputs,
                                         std::vector<std::string>& visited, const std::string& default_user);

// The jump chain the stored configuration gives its alias, read from the stored texts only.
std::vector<JumpHost> imported_jump_chain(const StoredConfig& imported, SystemConfigEnv& base);

// Where a connection's jump host goes.
struct JumpHostAddress {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
};

// The options each of `hops` is resolved with. Without options: none. With an imported
// configuration: the same files, with the hop's own Host block, the name ssh looks up for it (the
// alias in the configuration's own jump chain when the hop at that place goes to the same host and
// port; else the hop's host as given). Otherwise the connection's options as they are.
std::vector<std::optional<SessionOptionsInput>> jump_host_inputs(const SessionOptionsInput* options,
                                                                 std::span<const JumpHostAddress> hops);

}  // namespace quorv::ssh::sshconf
