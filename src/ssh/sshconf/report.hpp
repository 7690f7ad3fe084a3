// What a session's OpenSSH options do, before the user approves anything: each line that concerns
// the host with its status and how much of it the connection uses, the options that weaken the
// connection and whether each is accepted, the commands that would run here, the refusal and the
// configuration errors.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ssh/sshconf/connection_options.hpp"
#include "ssh/sshconf/environment.hpp"
#include "ssh/sshconf/keywords.hpp"
#include "ssh/sshconf/report_records.hpp"
#include "ssh/sshconf/resolve.hpp"

namespace quorv::ssh::sshconf {

// Why an option weakens the connection, judged by its first argument; none when it does not.
std::optional<std::string_view> option_weakening_reason(Keyword keyword,
                                                        std::optional<std::string_view> first);

// `transport`: the transport settings built from `resolved` (weakenings of algorithm lists, usage
// notes, accepted weakenings); `problems`: what finishing the resolution found; `unapproved`: the
// Match exec commands that were asked for but not approved. `env` answers which variables SendEnv
// would send. Never fails.
SshOptionsReport build_options_report(const ResolvedHostConfig& resolved, const ConnectionOptions& transport,
                                      std::span<const std::string> problems,
                                      std::span<const std::string> unapproved,
                                      const Environment& env = process_environment());

}  // namespace quorv::ssh::sshconf
