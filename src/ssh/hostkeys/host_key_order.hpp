// The host-key algorithms a connection offers, with those of the key types already recorded for
// the host first, as ssh orders them: a host known only by its RSA key is then asked for that key
// rather than for an Ed25519 key it would present first, which would look like a changed key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::hostkeys {

// The plain key types ("ssh-rsa", "ssh-ed25519", ...) of the known_hosts lines (user, then
// global files; no marker) for the host's name under the policy. Blocking (reads the files).
std::vector<std::string> recorded_host_key_types(const sshconf::HostKeyPolicy& policy, std::string_view host,
                                                 std::uint16_t port);

// The key type an algorithm name signs with: "rsa-sha2-512" and "rsa-sha2-256" are "ssh-rsa"; a
// certificate algorithm is its certified key's type.
std::string host_key_algorithm_key_type(std::string_view algorithm);

// `algorithms` (a comma list) with the algorithms of `recorded` key types first, each group in its
// own order; unchanged when nothing is recorded.
std::string order_host_key_algorithms(std::string_view algorithms, const std::vector<std::string>& recorded);

}  // namespace quorv::ssh::hostkeys
