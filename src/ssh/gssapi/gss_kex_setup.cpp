#include "ssh/gssapi/gss_kex_setup.hpp"

#include "logging/log.hpp"
#include "ssh/gssapi/gssapi_login.hpp"

namespace quorv::ssh::gssapi {

std::shared_ptr<const sshconf::SessionOptions> setup_gss_kex(
    std::shared_ptr<const sshconf::SessionOptions> base) {
    if (!base || !base->auth || !base->auth->gss_kex) return base;
    if (base->auth->gss_kex->method_prefixes.empty()) {
        QLOG_WARN(log_target, "SSH GSSAPI key exchange: GSSAPIKexAlgorithms names no method; not offered");
        return base;
    }
    QLOG_WARN(log_target, "SSH GSSAPI key exchange: not offered: {}",
              "the SSH library of this build has no GSSAPI key exchange");
    return base;
}

}  // namespace quorv::ssh::gssapi
