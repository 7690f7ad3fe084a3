// The forward specification under the name the terminal session's code used before the
// configuration reader took it over; the one implementation is in ssh/sshconf/forward_spec.hpp.
#pragma once

#include "ssh/sshconf/forward_spec.hpp"

namespace quorv::ssh::shellio {

using ForwardSpec = sshconf::Forward;
using sshconf::DynamicTarget;
using sshconf::ForwardListen;
using sshconf::ForwardTarget;
using sshconf::parse_forward_spec;
using sshconf::SocketPath;
using sshconf::TcpListen;
using sshconf::TcpTarget;

}  // namespace quorv::ssh::shellio
