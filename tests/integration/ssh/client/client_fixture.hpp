// Shared pieces of the SSH client's peer tests: a runtime, a prompter that answers from a
// script, and connecting a Client over a plain TCP transport to a test sshd.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/sshd.hpp"
#include "prompts/prompter.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/client.hpp"
#include "ssh/sshconf/auth_options.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::client::test {

// Answers login questions from a script, in order; records every question.
class ScriptedPrompter final : public prompts::Prompter {
  public:
    void answer(std::vector<std::string> answers) { script_.push_back(std::move(answers)); }
    std::vector<prompts::AuthQuestion> questions() const {
        std::lock_guard lock(mutex_);
        return questions_;
    }

    boost::asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override {
        co_return std::nullopt;
    }
    boost::asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion question) override;
    boost::asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    boost::asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }

  private:
    mutable std::mutex mutex_;
    std::deque<std::vector<std::string>> script_;
    std::vector<prompts::AuthQuestion> questions_;
};

// A connected TCP socket to 127.0.0.1:port as a Transport.
Transport tcp_transport(std::uint16_t port);

class ClientPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }

    ClientSettings settings_for(const testpeers::Sshd& sshd) const {
        ClientSettings s;
        s.host = "127.0.0.1";
        s.port = sshd.port();
        s.user = sshd.user();
        return s;
    }

    // Connects (key exchange and host-key check); the hooks record stages and log lines.
    Result<std::shared_ptr<Client>> connect(const testpeers::Sshd& sshd, ClientHooks hooks = {});
    Result<std::shared_ptr<Client>> connect_over(Transport transport, ClientSettings settings,
                                                 ClientHooks hooks = {});
    // Logs in through the login folder's entry: the method loop when `plan` is given, else the
    // simple driver.
    Status login(Client& client, const SshLogin& login, prompts::Prompter* prompter = nullptr,
                 std::optional<sshconf::AuthOptions> plan = std::nullopt);
    // Connects to a root sshd and logs in with the peer user's password (null after a failure,
    // which the test has already reported).
    std::shared_ptr<Client> password_login(const testpeers::Sshd& sshd);

    std::vector<std::string> stages() const {
        std::lock_guard lock(mutex_);
        return stages_;
    }
    std::vector<std::string> log_lines() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    ClientHooks recording_hooks();

    runtime::Runtime rt_{2, 2};

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> stages_;
    std::vector<std::string> log_;
};

// A password login to a root sshd made before each test, shared as the connection handle the
// sessions' helpers take.
class LoggedInPeerTest : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sshd_ = testpeers::Sshd::start(testpeers::SshdOptions::root_with_passwords());
        client_ = password_login(*sshd_);
        ASSERT_TRUE(client_);
        handle_ = std::make_shared<SharedConnection>(client_);
    }

    std::unique_ptr<testpeers::Sshd> sshd_;
    std::shared_ptr<Client> client_;
    std::shared_ptr<SharedConnection> handle_;
};

}  // namespace quorv::ssh::client::test
