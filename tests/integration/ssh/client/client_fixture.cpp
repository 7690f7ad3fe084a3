/*
 * Blocking wrappers let a test body drive the asynchronous client: each hands a coroutine to the
 * fixture's runtime and waits for its result. A password login runs connect, then login on the
 * client that gave. Prompter and hooks record what they receive under a mutex, for the test to
 * read afterwards.
 */
#include "client_fixture.hpp"

#include <unistd.h>

#include "peers/process.hpp"
#include "ssh/userauth/login.hpp"

namespace quorv::ssh::client::test {

boost::asio::awaitable<prompts::AuthAnswers> ScriptedPrompter::ask_auth(prompts::AuthQuestion question) {
    std::lock_guard lock(mutex_);
    // Recorded before the script is checked, so unanswered questions count too: with two answers
    // queued and three questions asked, the third gets nullopt and questions() holds three.
    questions_.push_back(std::move(question));
    if (script_.empty()) co_return std::nullopt;
    auto next = std::move(script_.front());
    script_.pop_front();
    co_return next;
}

Transport tcp_transport(std::uint16_t port) {
    Transport t;
    t.fd.reset(testpeers::connect_local(port));
    return t;
}

ClientHooks ClientPeerTest::recording_hooks() {
    ClientHooks hooks;
    // Both hooks capture the fixture itself, so it must outlive whatever client still calls them.
    hooks.stage = [this](std::string_view stage) {
        std::lock_guard lock(mutex_);
        stages_.emplace_back(stage);
    };
    hooks.log = [this](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex_);
        log_.emplace_back(line);
    };
    return hooks;
}

Result<std::shared_ptr<Client>> ClientPeerTest::connect(const testpeers::Sshd& sshd, ClientHooks hooks) {
    return connect_over(tcp_transport(sshd.port()), settings_for(sshd), std::move(hooks));
}

Result<std::shared_ptr<Client>> ClientPeerTest::connect_over(Transport transport, ClientSettings settings,
                                                             ClientHooks hooks) {
    return rt_.block_on(
        Client::connect(rt_.executor(), std::move(transport), std::move(settings), std::move(hooks)));
}

Status ClientPeerTest::login(Client& client, const SshLogin& login, prompts::Prompter* prompter,
                             std::optional<sshconf::AuthOptions> plan) {
    userauth::LoginContext context;
    context.credentials = login;
    // User, host and port come from the client's own settings, so the login context matches the
    // connection.
    context.user = client.settings().user;
    context.host = client.settings().host;
    context.port = client.settings().port;
    context.prompter = prompter;
    context.plan = std::move(plan);
    return rt_.block_on(client.authenticate(userauth::login_procedure(std::move(context))));
}

std::shared_ptr<Client> ClientPeerTest::password_login(const testpeers::Sshd& sshd) {
    auto client = connect(sshd);
    // EXPECT rather than ASSERT: gtest's ASSERT macros need a function returning void, hence the
    // explicit null return.
    EXPECT_TRUE(client) << client.message();
    if (!client) return nullptr;
    SshLogin with_password;
    with_password.password = testpeers::kPassword;
    auto st = login(**client, with_password);
    EXPECT_TRUE(st) << st.message();
    return st ? *client : nullptr;
}

}  // namespace quorv::ssh::client::test
