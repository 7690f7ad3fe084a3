// The method loop with keys on a SoftHSM2 token (PKCS11Provider): the keys come first, the token
// is opened with one PIN question, and sshd takes the key that it trusts.
#include <gtest/gtest.h>

#include "integration/ssh/client/client_fixture.hpp"
#include "peers/softhsm.hpp"
#include "ssh/userauth/login.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::client::test {
namespace {

using testpeers::Sshd;
using testpeers::SshdOptions;

// Logs in with one of two keys generated on a SoftHSM2 token, while a scripted prompter supplies
// the PIN and a log capture shows what the provider found. The fixture runs the base set-up first
// and asks for SoftHSM2 only if that neither skipped nor failed. The token and its keys must exist
// before the login starts, since the login context names just the module and the user.
class TokenLoginTest : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto reason = testpeers::softhsm_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
};

TEST_F(TokenLoginTest, ATokenKeyLogsInAfterOnePinQuestion) {
    auto& capture = quorv::test::LogCapture::get();
    testpeers::SoftHsm hsm;
    hsm.init_token("login", "2468");
    hsm.generate("login", "2468", "rsa:2048", "01", "rsa-key");
    hsm.generate("login", "2468", "EC:prime256v1", "02", "ec-key");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    const auto lines = hsm.ssh_keygen_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the P-256 key is trusted.
    testpeers::KeyPair trusted;
    // The RSA key stays unknown to sshd, so the login must end on the EC key even if the RSA one
    // is offered first.
    for (const auto& line : lines) {
        if (line.starts_with("ecdsa-sha2-nistp256")) trusted.public_line = line;
    }
    ASSERT_FALSE(trusted.public_line.empty());
    sshd->authorize(trusted);

    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    ScriptedPrompter prompter;
    prompter.answer({"2468"});
    userauth::LoginContext context;
    context.user = (*client)->settings().user;
    context.host = "127.0.0.1";
    context.port = sshd->port();
    context.prompter = &prompter;
    sshconf::AuthOptions plan;
    plan.preferred_methods = {sshconf::AuthMethod::publickey};
    context.plan = plan;
    context.pkcs11_provider = testpeers::softhsm_module();
    // Dropping earlier lines here makes the exact count below cover this login alone.
    capture.clear();
    auto st = rt_.block_on((*client)->authenticate(userauth::login_procedure(std::move(context))));
    ASSERT_TRUE(st) << st.message() << "\n" << sshd->log();
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, "Enter PIN for 'login':");
    EXPECT_EQ(capture.count("PKCS11Provider " + testpeers::softhsm_module() + ": 2 key(s)"), 1u);
    // The order of the keys is left open: one offer is enough if the EC key goes first, two if the
    // RSA key does.
    EXPECT_GE(capture.count("SSH publickey: offering "), 1u);
}

}  // namespace
}  // namespace quorv::ssh::client::test
