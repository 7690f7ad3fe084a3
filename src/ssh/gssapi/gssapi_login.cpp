/*
 * Runs one gssapi-with-mic attempt in two phases. First a job on the blocking pool resolves the
 * target name and tries to get a service ticket; a failure there is logged and skips the method
 * before the server hears of it. Then the same target, client and delegation settings are put on
 * the libssh session, and its authentication call is repeated until it has an answer. That answer
 * becomes the login result, and only a closed connection is returned as an error.
 */
#include "ssh/gssapi/gssapi_login.hpp"

#include <libssh/libssh.h>

#include <exception>
#include <optional>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/gssapi/gss_names.hpp"
#include "ssh/gssapi/kerberos_context.hpp"

namespace quorv::ssh::gssapi {
namespace {

namespace asio = boost::asio;

// Each line goes to the process log and to the connection's own log.
void note_warn(client::SessionCore& core, const std::string& line) {
    QLOG_WARN(log_target, "{}", line);
    core.log(LogLevel::warn, line);
}

void note_info(client::SessionCore& core, const std::string& line) {
    QLOG_INFO(log_target, "{}", line);
    core.log(LogLevel::info, line);
}

// The host principal's name and a check that a service ticket for it can be had; blocking.
Result<std::string> resolve_and_probe(const GssTargetOptions& options, const std::string& host,
                                      const std::optional<std::string>& client) {
    std::string target = gss_target_host(options, host);
    auto probe = probe_target(target, client);
    if (!probe) return std::move(probe).error();
    return target;
}

}  // namespace

asio::awaitable<Result<GssLoginResult>> gssapi_with_mic_attempt(client::SessionCore& core,
                                                                GssLoginRequest request) {
    // For a connection through a proxy, `via_proxy` lands in `no_dns`, so the host name is used as
    // given even when DNS is trusted.
    const GssTargetOptions target_options{request.options.server_identity, request.options.trust_dns,
                                          request.options.via_proxy};
    const std::optional<std::string> client = request.options.client_identity;
    const bool delegate = request.options.delegate_credentials;

    // The outer optional stays empty only if the job threw; the inner Result holds the probe's own
    // failure. The two cases are logged differently but both skip the method.
    std::optional<Result<std::string>> probed;
    std::string worker_failure;
    try {
        // By reference: this frame owns what the job reads while it runs.
        auto job = [&target_options, &request, &client] {
            return resolve_and_probe(target_options, request.host, client);
        };
        probed.emplace(co_await runtime::run_blocking(std::move(job)));
    } catch (const std::exception& e) {
        worker_failure = e.what();
    }
    if (!probed) {
        note_warn(core, "SSH gssapi-with-mic: " + worker_failure);
        co_return GssLoginResult::skipped;
    }
    if (!*probed) {
        note_warn(core, "SSH gssapi-with-mic: not offered: " + probed->message());
        co_return GssLoginResult::skipped;
    }
    const std::string target = std::move(**probed);
    note_info(core, "SSH gssapi-with-mic: Kerberos for host@" + target +
                        (delegate ? ", delegating credentials" : ""));

    // The SSH library runs the token exchange and makes the MIC; it asks for "host@<target>" with
    // the same credentials the check above found.
    core.call([&] {
        ssh_session s = core.session();
        ssh_options_set(s, SSH_OPTIONS_GSSAPI_SERVER_IDENTITY, target.c_str());
        if (client) ssh_options_set(s, SSH_OPTIONS_GSSAPI_CLIENT_IDENTITY, client->c_str());
        // libssh reads this option through a pointer to int, so the bool is widened into a named
        // variable first.
        const int delegation = delegate ? 1 : 0;
        ssh_options_set(s, SSH_OPTIONS_GSSAPI_DELEGATE_CREDENTIALS, &delegation);
    });
    // SSH_AUTH_AGAIN means that a non-blocking session is still waiting, so it is not an outcome
    // and the call has to be made again.
    const int rc = co_await core.retry([&core] { return ssh_userauth_gssapi(core.session()); },
                                       SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    switch (rc) {
        case SSH_AUTH_SUCCESS:
            co_return GssLoginResult::accepted;
        case SSH_AUTH_PARTIAL:
            co_return GssLoginResult::partial;
        case SSH_AUTH_DENIED:
            co_return GssLoginResult::refused;
        default:
            break;
    }
    // A lost connection has to be told apart from a local GSSAPI failure: the first ends the
    // login, the second only gives up this method and lets the loop go on.
    if (core.closed()) co_return make_error("Auth error: connection closed");
    const std::string text = core.call([&core] { return std::string(ssh_get_error(core.session())); });
    note_warn(core, "SSH gssapi-with-mic: " + text);
    co_return GssLoginResult::skipped;
}

}  // namespace quorv::ssh::gssapi
