/*
 * Hands the session options back by reference on every path and, when GSSAPI key exchange is
 * configured, first warns which of two reasons applies: an empty method list, or an SSH library
 * without the feature.
 */
#include "ssh/gssapi/gss_kex_setup.hpp"

#include "logging/log.hpp"
#include "ssh/gssapi/gssapi_login.hpp"

namespace quorv::ssh::gssapi {
namespace {

void warn(const ConnectionLogSink& log, const std::string& line) {
    QLOG_WARN(log_target, "{}", line);
    if (log) log(LogLevel::warn, line);
}

}  // namespace

// The result refers to the caller's own object, so `base` has to outlive every use of it.
const sshconf::SessionOptions& setup_gss_kex(const sshconf::SessionOptions& base,
                                             const ConnectionLogSink& log) {
    if (!base.auth || !base.auth->gss_kex) return base;
    if (base.auth->gss_kex->method_prefixes.empty()) {
        warn(log, "SSH GSSAPI key exchange: GSSAPIKexAlgorithms names no method; not offered");
        return base;
    }
    warn(log,
         "SSH GSSAPI key exchange: not offered: the SSH library of this build has no GSSAPI key exchange");
    return base;
}

}  // namespace quorv::ssh::gssapi
