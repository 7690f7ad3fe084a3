// Logins with SoftHSM2 token keys against OpenSSH's sshd: the keys ssh-keygen exports from the
// token are authorised, the login asks for the token's PIN and signs through the in-process agent.
#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include "client_fixture.hpp"
#include "peers/softhsm.hpp"
#include "ssh/agent/agent_login.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/pkcs11/pkcs11.hpp"
#include "support/skip_unless_ci.hpp"
#include "unit/ssh/pkcs11/token_fixture.hpp"

namespace quorv::ssh::pkcs11 {
namespace {

using client::test::ClientPeerTest;
using test::answer;
using test::PinPrompter;

constexpr const char* kLoginToken = "login token";
constexpr const char* kLoginPin = "4321";

class TokenLoginTest : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be looked at here before a token and a server are started.
        if (IsSkipped() || HasFatalFailure()) return;
        if (const auto reason = testpeers::softhsm_skip_reason(); !reason.empty())
            QUORV_SKIP_UNLESS_CI(reason);
        hsm_ = std::make_unique<testpeers::SoftHsm>();
        hsm_->init_token(kLoginToken, kLoginPin);
        hsm_->generate(kLoginToken, kLoginPin, "rsa:2048", "01", "rsa key");
        hsm_->generate(kLoginToken, kLoginPin, "EC:prime256v1", "02", "ec key");
        sshd_ = testpeers::Sshd::start(testpeers::SshdOptions::unprivileged_keys_only());
        for (const auto& line : hsm_->ssh_keygen_lines())
            sshd_->authorize(testpeers::KeyPair{{}, {}, {}, line});
        auto provider = load_provider(testpeers::softhsm_module(), true);
        ASSERT_TRUE(provider) << provider.error().message;
        provider_ = *provider;
        add_identities(entries_, provider_, 0, list_keys(*provider_, 0));
        ASSERT_EQ(entries_.size(), 2u);
    }

    // Runs a single public key attempt on a fresh connection and waits for it on the test thread.
    // The attempt itself runs on the session's strand. The session is kept in session_ so that the
    // caller can open a channel on it afterwards; a failed connection records a failure and gives
    // a default result.
    agent::AttemptResult attempt(ExternalSigner& signer) {
        auto session = connect(*sshd_);
        EXPECT_TRUE(session) << session.message();
        if (!session) return {};
        session_ = *session;
        auto core = session_->session_core();
        auto task = agent::agent_publickey_attempt(*core, session_->settings().user, signer);
        return rt_.block_on(client::on_strand(core, std::move(task)));
    }

    TokenKeyEntryPtr with_id(std::uint8_t id) const {
        for (const auto& entry : entries_) {
            if (entry->id == Bytes{id}) return entry;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order: the session is released before the server, and the
    // entries and the provider before the token they refer to. Keep that order when adding a
    // member.
    std::unique_ptr<testpeers::SoftHsm> hsm_;
    std::unique_ptr<testpeers::Sshd> sshd_;
    ProviderPtr provider_;
    std::vector<TokenKeyEntryPtr> entries_;
    std::shared_ptr<client::Client> session_;
};

TEST_F(TokenLoginTest, RsaAndEcdsaTokenKeysAreAcceptedAfterThePinQuestion) {
    // The single answer has to cover both logins, although each uses its own signer and its own
    // connection.
    PinPrompter prompter({answer(kLoginPin)});
    for (const std::uint8_t id : {0x01, 0x02}) {
        SCOPED_TRACE(static_cast<int>(id));
        auto signer =
            make_token_signer(with_id(id), PinPrompt{&prompter, "127.0.0.1", sshd_->port()}, rt_.executor());
        const auto result = attempt(*signer);
        EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
        ASSERT_TRUE(session_);
        // Opening a channel shows that the server regards the session as logged in, beyond the
        // result code the client reports.
        auto channel = rt_.block_on(session_->open_session());
        EXPECT_TRUE(channel) << channel.message();
    }
    const auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 1u);  // the token stays logged in for the second key
    EXPECT_EQ(questions[0].title, "Enter PIN for 'login token':");
    EXPECT_EQ(questions[0].port, sshd_->port());
    EXPECT_NE(sshd_->log().find("Accepted publickey for"), std::string::npos) << sshd_->log();
}

TEST_F(TokenLoginTest, AWrongPinRefusesTheKeyWithTheTokensSentence) {
    // The EC key is authorised on the server, so the refusal below can only come from the signer
    // failing to log in to the token.
    PinPrompter prompter({answer("9999")});
    auto signer =
        make_token_signer(with_id(0x02), PinPrompt{&prompter, "127.0.0.1", sshd_->port()}, rt_.executor());
    const auto result = attempt(*signer);
    EXPECT_EQ(result.code, SSH_AUTH_DENIED);
    // The signer puts "login failed: " in front of the sentence that ensure_token_login gives for
    // a wrong PIN.
    EXPECT_EQ(result.signer_error, "login failed: PKCS#11 login failed: PIN incorrect");
    EXPECT_FALSE(provider_->token(0).logged_in.load());
}

}  // namespace
}  // namespace quorv::ssh::pkcs11
