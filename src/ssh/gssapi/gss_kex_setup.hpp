// GSSAPI key exchange for one connection or jump host. The SSH library here has no GSSAPI key
// exchange, so a configuration that asks for it is logged as not offered and the connection keeps
// its ordinary key exchange.
#pragma once

#include <memory>

#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::gssapi {

// The options the transport is started with: `base` itself (never changed). Logs why GSSAPI key
// exchange is not offered when the options ask for it.
std::shared_ptr<const sshconf::SessionOptions> setup_gss_kex(
    std::shared_ptr<const sshconf::SessionOptions> base);

}  // namespace quorv::ssh::gssapi
