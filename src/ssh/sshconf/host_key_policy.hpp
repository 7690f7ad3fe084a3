// How the host key of a connection is checked, from the resolved OpenSSH options: known-hosts and
// revocation files, the strictness (StrictHostKeyChecking no only when accepted), KnownHostsCommand
// only when approved, and the flags of the check.
#pragma once

#include <string>
#include <vector>

#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::sshconf {

HostKeyPolicy build_host_key_policy(const SessionResolution& resolution, const ConnectionOptions& transport,
                                    const std::vector<std::string>& approved_commands, bool imported);

// All arguments of the keyword, or `defaults` when it is unset; empty when the first is "none" (any
// case); a leading "~" replaced by `home`.
std::vector<std::string> configured_path_list(const ResolvedConfig& options, Keyword keyword,
                                              const std::vector<std::string>& defaults,
                                              const std::string& home);

// RequiredRSASize: unsigned decimal, one optional "+"; 1024 otherwise.
std::uint64_t parse_required_rsa_size(std::optional<std::string_view> value);

}  // namespace quorv::ssh::sshconf
