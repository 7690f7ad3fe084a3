// Publickey attempts through the in-process agent, and the agent step of the login driver.
#include "ssh/agent/agent_login.hpp"

#include <libssh/libssh.h>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/agent/agent_shim.hpp"
#include "ssh/agent/key_blob.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::agent {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLoginLog = "quorv_lib::ssh::client";

// The in-process agent's end stays with the shim: libssh only borrows it for the attempt, and
// forgets it before the shim goes.
class BorrowedAgentSocket {
  public:
    BorrowedAgentSocket(client::SessionCore& core, int fd) : core_(core) {
        core_.call([&] { return ssh_set_agent_socket(core_.session(), fd); });
    }
    ~BorrowedAgentSocket() {
        core_.call([&] { return ssh_set_agent_socket(core_.session(), SSH_INVALID_SOCKET); });
    }
    BorrowedAgentSocket(const BorrowedAgentSocket&) = delete;
    BorrowedAgentSocket& operator=(const BorrowedAgentSocket&) = delete;

  private:
    client::SessionCore& core_;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

asio::awaitable<AttemptResult> agent_publickey_attempt(client::SessionCore& core, std::string user,
                                                       ExternalSigner& signer) {
    auto shim = AgentShim::start(signer);
    if (!shim) co_return AttemptResult{SSH_AUTH_DENIED, shim.message()};
    if (core.closed()) co_return AttemptResult{SSH_AUTH_ERROR, {}};
    BorrowedAgentSocket borrowed(core, (*shim)->libssh_end());
    const char* name = user.empty() ? nullptr : user.c_str();
    int rc = SSH_AUTH_ERROR;
    for (;;) {
        {
            // libssh waits for the agent's answer without a limit, and the answer may wait for
            // the user (a PIN, a touch): the call runs on the blocking pool, and the session is
            // that call's alone until it returns.
            auto hold = co_await core.pump_hold().lock();
            if (core.closed()) break;
            client::SessionCore* session = &core;
            auto login = [session, name] {
                return session->call([&] { return ssh_userauth_agent(session->session(), name); });
            };
            auto job = runtime::run_blocking(std::move(login));
            rc = co_await std::move(job);
        }
        if (rc != SSH_AUTH_AGAIN) break;
        rc = SSH_AUTH_ERROR;
        if (core.closed()) break;
        if (!co_await core.flush()) break;
        co_await core.wait_progress();
    }
    std::string signer_error = (*shim)->last_error();
    if (rc == SSH_AUTH_ERROR && !signer_error.empty() && !core.closed()) {
        // libssh reports a signature its agent would not give as an error of the session, but
        // the session goes on: the identity simply could not be used.
        co_return AttemptResult{SSH_AUTH_DENIED, std::move(signer_error)};
    }
    co_return AttemptResult{rc, std::move(signer_error)};
}

asio::awaitable<int> agent_publickey_code(client::SessionCore& core, std::string user,
                                          ExternalSigner& signer) {
    auto attempt = agent_publickey_attempt(core, std::move(user), signer);
    auto result = co_await std::move(attempt);
    co_return result.code;
}

Result<std::vector<std::uint8_t>> AgentKeySigner::sign(std::span<const std::uint8_t> data,
                                                       std::uint32_t flags) {
    return agent_->sign(identity_.key_blob, data, flags);
}

asio::awaitable<AgentStepResult> try_agent_identities(client::SessionCore& core, std::string user,
                                                      std::shared_ptr<AgentClient> agent) {
    auto list = [agent] { return agent->request_identities(); };
    auto job = runtime::run_blocking(std::move(list));
    auto listed = co_await std::move(job);
    if (!listed) co_return AgentUnusable{"agent request_identities failed: " + listed.message()};
    const auto& identities = *listed;
    if (identities.empty()) co_return AgentUnusable{"ssh agent is reachable but holds no identities"};
    QLOG_INFO(kLoginLog, "SSH agent offers {} identit{}", identities.size(),
              identities.size() == 1 ? "y" : "ies");
    int last = SSH_AUTH_DENIED;
    for (std::size_t i = 0; i < identities.size(); ++i) {
        const std::size_t number = i + 1;
        QLOG_INFO(kLoginLog, "SSH agent: trying identity #{} (type: {})", number,
                  blob_key_algorithm(identities[i].key_blob));
        AgentKeySigner signer(agent, identities[i]);
        auto attempt = agent_publickey_attempt(core, user, signer);
        auto result = co_await std::move(attempt);
        if (result.code == SSH_AUTH_SUCCESS) {
            QLOG_INFO(kLoginLog, "SSH agent: identity #{} accepted by server", number);
            co_return AgentAccepted{};
        }
        if (result.code == SSH_AUTH_ERROR) {
            if (core.closed()) co_return AgentLost{};
            std::string why = core.call([&] { return std::string(ssh_get_error(core.session())); });
            QLOG_WARN(kLoginLog, "SSH agent: identity #{} signing error: {}", number, quoted(why));
            continue;
        }
        if (!result.signer_error.empty()) {
            QLOG_WARN(kLoginLog, "SSH agent: identity #{} signing error: {}", number,
                      quoted(result.signer_error));
            continue;
        }
        last = result.code;
        QLOG_INFO(kLoginLog, "SSH agent: identity #{} rejected by server", number);
    }
    co_return AgentNoneAccepted{last};
}

}  // namespace quorv::ssh::agent
