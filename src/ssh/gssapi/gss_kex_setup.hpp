// GSSAPI key exchange for one connection or jump host. The SSH library here has no GSSAPI key
// exchange, so a configuration that asks for it is logged as not offered and the connection keeps
// its ordinary key exchange.
#pragma once

#include "ssh/base/callbacks.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::gssapi {

// The options the transport is started with: `base` itself, unchanged. Says why GSSAPI key
// exchange is not offered when the options ask for it, in the process log and in `log` when given.
const sshconf::SessionOptions& setup_gss_kex(const sshconf::SessionOptions& base,
                                             const ConnectionLogSink& log = {});

}  // namespace quorv::ssh::gssapi
