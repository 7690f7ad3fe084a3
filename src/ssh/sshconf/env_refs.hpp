// "${NAME}" references in OpenSSH configuration values: the plain expansion that forwarding
// arguments get while files are read, and the check of agent socket arguments (ForwardAgent,
// IdentityAgent), which are expanded only when the resolution is finished.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ssh::sshconf {

// A variable's value; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The text with every "${NAME}" replaced by the variable's value (values are not scanned again; "%"
// is an ordinary character). Errors: "environment variable '{rest}' missing closing '}'" (rest: the
// text after "${"), "zero-length environment variable", "env var ${NAME} has no value".
Result<std::string> expand_env_refs(std::string_view text, const EnvLookup& lookup);

// An agent socket argument as written: one with "${" must expand as a client value would ("%"
// tokens of the client set, a missing variable counting as empty), else "Invalid environment
// expansion {argument}."; one starting with "$" but not "${" must name a variable (ASCII letters,
// digits, "_"), else "Invalid environment name {argument}.". Nothing is looked up: a variable's
// value cannot make the check fail.
Status check_agent_socket_arg(std::string_view argument);

}  // namespace quorv::ssh::sshconf
