// The local environment variables that SendEnv asks to send, and the TunnelDevice unit numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sshconf/environment.hpp"

namespace quorv::ssh::sshconf {

// The variables whose names match at least one pattern ("*", "?"), sorted by name then value
// (byte order). No patterns: empty, and the environment is not read.
std::vector<EnvVar> collect_send_env(std::span<const std::string> patterns,
                                     const Environment& env = process_environment());

}  // namespace quorv::ssh::sshconf
