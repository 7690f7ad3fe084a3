// The forward specification under the name the terminal session's code used before the
// configuration reader took it over; the one implementation is in ssh/sshconf/forward_spec.hpp.
#pragma once

#include "ssh/sshconf/forward_spec.hpp"

namespace quorv::ssh::shellio {

using ForwardSpec = sshconf::Forward;

}  // namespace quorv::ssh::shellio
