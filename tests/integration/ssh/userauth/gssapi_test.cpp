// The method loop's gssapi-with-mic against sshd and a KDC of the test's own realm on 127.0.0.1:
// with a ticket the login is by GSSAPI and asks nothing; without GSSAPI settings the method is
// passed over and the password follows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "integration/ssh/client/client_fixture.hpp"
#include "peers/kdc.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::client::test {
namespace {

using testpeers::Kdc;
using testpeers::Sshd;

// Skips when the KDC cannot be run here, and clears the Kerberos variables that the test puts into
// this process's own environment.
class GssapiLoopTest : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto reason = testpeers::kdc_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
    // Runs also after a failed ASSERT, so no later test in this process inherits a configuration
    // or ticket cache of this KDC.
    void TearDown() override {
        ::unsetenv("KRB5_CONFIG");
        ::unsetenv("KRB5CCNAME");
    }
};

TEST_F(GssapiLoopTest, ATicketLogsInByGssapiWithoutAQuestion) {
    auto kdc = Kdc::start();
    kdc->add_host("127.0.0.1");
    const auto keytab = kdc->add_user(testpeers::kPasswordUser);
    const auto cache = kdc->dir() / "user.ccache";
    ::setenv("KRB5_CONFIG", kdc->krb5_conf().c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + cache.string()).c_str(), 1);
    // The ticket goes into the same cache file that KRB5CCNAME names, which is where the client
    // side looks for it.
    kdc->kinit(testpeers::kPasswordUser, keytab, cache);
    testpeers::SshdOptions options = testpeers::SshdOptions::root_with_passwords();
    options.extra_lines = {"GSSAPIAuthentication yes", "GSSAPIStrictAcceptorCheck no"};
    options.env = kdc->env();
    options.env["KRB5_KTNAME"] = "FILE:" + kdc->host_keytab().string();
    auto sshd = Sshd::start(options);

    using M = sshconf::AuthMethod;
    sshconf::AuthOptions plan;
    plan.preferred_methods = {M::gssapi_with_mic, M::password};
    // An engaged optional, even with default options, is what turns the method on; the second
    // login resets it.
    plan.gss_login = sshconf::GssIdentityOptions{};
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;
        auto st = login(**client, SshLogin{}, &prompter, plan);
        ASSERT_TRUE(st) << st.message() << "\n" << sshd->log();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::gssapi);
        EXPECT_TRUE(prompter.questions().empty());
    }
    {
        // The ticket and the variables are still in place, so the plan alone makes this login pass
        // GSSAPI over.
        plan.gss_login.reset();
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        SshLogin login;
        login.password = testpeers::kPassword;
        auto st = this->login(**client, login, nullptr, plan);
        ASSERT_TRUE(st) << st.message();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
    }
}

}  // namespace
}  // namespace quorv::ssh::client::test
