#include "ssh/userauth/agent_link.hpp"

#include <cstdlib>

#include "core/wipe.hpp"
#include "runtime/blocking.hpp"
#include "ssh/agent/agent_add.hpp"
#include "ssh/agent/agent_login.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;

asio::awaitable<Result<std::vector<AgentEntry>>> AgentLink::identities() {
    auto client = client_;
    auto list = [client] { return client->request_identities(); };
    auto job = runtime::run_blocking(std::move(list));
    auto listed = co_await std::move(job);
    if (!listed) co_return std::move(listed).error();
    std::vector<AgentEntry> out;
    for (auto& identity : *listed) out.push_back({std::move(identity.key_blob), std::move(identity.comment)});
    co_return out;
}

asio::awaitable<Reply> AgentLink::publickey(client::SessionCore& core, std::string user, AgentEntry entry,
                                            std::string algorithms) {
    int set = core.call([&] {
        return ssh_options_set(core.session(), SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, algorithms.c_str());
    });
    if (set != SSH_OK) co_return reply_of(core, SSH_AUTH_ERROR);
    agent::AgentKeySigner signer(client_,
                                 agent::AgentIdentity{std::move(entry.blob), std::move(entry.comment)});
    auto attempt = agent::agent_publickey_attempt(core, std::move(user), signer);
    agent::AttemptResult result = co_await std::move(attempt);
    if (!result.signer_error.empty() && result.code != SSH_AUTH_SUCCESS) {
        Reply reply;
        reply.kind = Reply::Kind::error;
        reply.error = core.closed() ? std::string("connection closed") : result.signer_error;
        co_return reply;
    }
    co_return reply_of(core, result.code);
}

asio::awaitable<bool> AgentLink::add_key(ssh_key private_key, std::optional<std::string> unencrypted_text,
                                         std::optional<std::uint32_t> lifetime_seconds, bool confirm) {
    auto client = client_;
    agent::AddConstraints constraints{lifetime_seconds, confirm};
    auto add = [client, private_key, text = std::move(unencrypted_text), constraints]() mutable {
        std::optional<std::string_view> view;
        if (text) view = *text;
        const bool added = agent::add_loaded_key_to_agent(*client, private_key, view, constraints);
        if (text) wipe(*text);
        return added;
    };
    auto job = runtime::run_blocking(std::move(add));
    co_return co_await std::move(job);
}

Result<std::unique_ptr<AgentLink>> open_agent(const sshconf::IdentityAgent& which) {
    std::optional<std::string> setting;
    if (std::holds_alternative<sshconf::NoAgent>(which)) setting = "none";
    if (const auto* path = std::get_if<std::string>(&which)) setting = *path;
    auto getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    };
    const std::optional<std::string> socket = agent::agent_socket_path(setting, getenv);
    if (!socket) return make_error("no SSH agent running (SSH_AUTH_SOCK is not set)");
    auto connected = agent::AgentClient::connect(*socket);
    if (!connected) return std::move(connected).error();
    auto client = std::make_shared<agent::AgentClient>(std::move(*connected));
    return std::make_unique<AgentLink>(std::move(client));
}

}  // namespace quorv::ssh::userauth
