#include "sessions/route_login.hpp"

#include <variant>

#include "sessions/lookup.hpp"
#include "ssh/flow/session_key.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::sessions {

namespace asio = boost::asio;

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

asio::awaitable<Result<ssh::client::SshLogin>> resolve_route_login(prompts::Prompter* prompter,
                                                                   std::string host, std::string user,
                                                                   std::uint16_t port, VaultLock& vault,
                                                                   AuthMethod method, bool try_agent_keys) {
    ssh::client::SshLogin login;
    if (auto* p = std::get_if<auth::Password>(&method.as_variant())) {
        if (p->password_ref) co_return make_error(Errc::unavailable, std::string(kPasswordManagerUnresolved));
        if (present(p->password)) {
            login.password = *p->password;
            co_return login;
        }
        ssh::prompt::AuthPromptRequest request{host,
                                               port,
                                               ssh::prompt::AuthPromptKind::password,
                                               "Password for " + user + "@" + host,
                                               "",
                                               {ssh::prompt::AuthPromptField{"Password", false}}};
        prompts::AuthAnswers answers;
        if (prompter) answers = co_await ssh::prompt::ask_auth_prompt(prompter, std::move(request));
        if (!answers || answers->empty() || answers->front().empty())
            co_return make_error(Errc::cancelled, std::string(kNoPasswordGiven));
        login.password = std::move(answers->front());
        co_return login;
    }
    if (auto* k = std::get_if<auth::Key>(&method.as_variant())) {
        if (k->passphrase_ref)
            co_return make_error(Errc::unavailable, std::string(kPasswordManagerUnresolved));
        std::optional<std::string> stored_passphrase;
        if (k->key_content && !trimmed(*k->key_content).empty()) {
            login.key_source = ssh::client::KeyFromText{*k->key_content};
        } else {
            auto material = co_await ssh::flow::load_session_key(k->key_id, k->path, &vault);
            if (!material) co_return material.error();
            login.key_source = std::move(material->key_source);
            stored_passphrase = std::move(material->passphrase);
        }
        if (std::holds_alternative<std::monostate>(login.key_source))
            co_return make_error(Errc::invalid_argument, std::string(kKeyAuthNeedsKey));
        login.key_passphrase = present(k->passphrase) ? k->passphrase : stored_passphrase;
        login.use_agent = try_agent_keys;
        co_return login;
    }
    login.use_agent = true;
    co_return login;
}

}  // namespace quorv::sessions
