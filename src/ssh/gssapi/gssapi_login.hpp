// The gssapi-with-mic step of the login loop: Kerberos V5 through the system's GSSAPI library.
//
// Before anything is sent the attempt works out the name of the server's host principal
// (GSSAPIServerIdentity, or the host with the GSSAPITrustDns lookups) and checks on the blocking
// pool that a service ticket for it can be had. Only then does it send the request; Kerberos
// problems (no ticket, a principal the KDC does not know) cost the method and nothing else.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "core/result.hpp"
#include "ssh/sshconf/auth_options.hpp"

namespace quorv::ssh::client {
class SessionCore;
}

namespace quorv::ssh::gssapi {

inline constexpr std::string_view log_target = "quorv_lib::ssh::gssapi";

// How one gssapi-with-mic attempt ended when it did not end the login.
enum class GssLoginResult {
    accepted,  // logged in: the login is done (via Gssapi)
    partial,   // accepted, and the server wants a further method: read its new method list
    refused,   // the server answered failure: read its method list and go on
    skipped,   // nothing was asked of the server, or our side gave up (logged): go on
};

struct GssLoginRequest {
    std::string host;                     // the connection's host as the session names it
    sshconf::GssIdentityOptions options;  // the plan's GSSAPI settings (AuthOptions::gss_login)
};

// One gssapi-with-mic attempt on a session after "none" was sent. Runs on the session's strand;
// the Kerberos work runs on the blocking pool. The loop calls it at most once per login, and only
// when the plan has GSSAPI settings and the server lists the method. An error ends the login with
// its sentence ("Auth error: ...", the connection is gone).
boost::asio::awaitable<Result<GssLoginResult>> gssapi_with_mic_attempt(client::SessionCore& core,
                                                                       GssLoginRequest request);

}  // namespace quorv::ssh::gssapi
