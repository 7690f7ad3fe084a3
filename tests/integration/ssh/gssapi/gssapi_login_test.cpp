// gssapi-with-mic against a real sshd and a KDC of the test's own realm on 127.0.0.1: a ticket
// logs in; no ticket, a principal the KDC does not know and a client identity without credentials
// cost the method and nothing else (no request is sent, the login goes on); a ticket of another
// user is refused by the server and the login goes on.
#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "client_fixture.hpp"
#include "peers/kdc.hpp"
#include "peers/sshd.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/gssapi/gssapi_login.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::gssapi {
namespace {

namespace asio = boost::asio;
using client::SessionCore;
using testpeers::Kdc;
using testpeers::Sshd;

struct Attempt {
    Result<GssLoginResult> result = make_error("not run");
    int methods_after = 0;   // the server's list once the attempt is over
    int password_rc = -100;  // a password login tried afterwards, when asked for
};

// The lambdas handed to the coroutines below capture by reference only: this frame owns what they
// reach (a temporary argument of an awaited coroutine may be destroyed twice by GCC 12).
asio::awaitable<Attempt> none_then_gssapi(std::shared_ptr<SessionCore> core, GssLoginRequest request,
                                          bool then_password) {
    Attempt out;
    const int none = co_await core->retry([&core] { return ssh_userauth_none(core->session(), nullptr); },
                                          SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    if (none == SSH_AUTH_ERROR) {
        out.result = make_error("none failed");
        co_return out;
    }
    out.result = co_await gssapi_with_mic_attempt(*core, std::move(request));
    out.methods_after = core->call([&] { return ssh_userauth_list(core->session(), nullptr); });
    if (then_password) {
        out.password_rc = co_await core->retry(
            [&core] { return ssh_userauth_password(core->session(), nullptr, testpeers::kPassword); },
            SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    }
    co_return out;
}

class GssapiLoginTest : public client::test::ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (auto reason = testpeers::kdc_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        kdc_ = Kdc::start();
        kdc_->add_host("127.0.0.1");
        user_keytab_ = kdc_->add_user(testpeers::kPasswordUser);
        cache_ = kdc_->dir() / "user.ccache";
        ::setenv("KRB5_CONFIG", kdc_->krb5_conf().c_str(), 1);
        ::setenv("KRB5CCNAME", ("FILE:" + cache_.string()).c_str(), 1);

        testpeers::SshdOptions options = testpeers::SshdOptions::root_with_passwords();
        options.extra_lines = {"GSSAPIAuthentication yes", "GSSAPIStrictAcceptorCheck no"};
        options.env = kdc_->env();
        options.env["KRB5_KTNAME"] = "FILE:" + kdc_->host_keytab().string();
        sshd_ = Sshd::start(options);
    }

    Attempt attempt(sshconf::GssIdentityOptions options, bool then_password = false) {
        auto client = connect(*sshd_, recording_hooks());
        EXPECT_TRUE(client) << client.message();
        if (!client) return {};
        client_ = *client;
        auto core = client_->session_core();
        GssLoginRequest request{"127.0.0.1", std::move(options)};
        return rt_.block_on(
            client::on_strand(core, none_then_gssapi(core, std::move(request), then_password)));
    }

    std::size_t log_count(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : log_lines()) n += line.find(text) != std::string::npos;
        return n;
    }

    // sshd writes its log lines a moment after it answered.
    bool sshd_logged(std::string_view text) const {
        for (int i = 0; i < 1500; ++i) {
            if (sshd_->log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<Kdc> kdc_;
    std::unique_ptr<Sshd> sshd_;
    std::shared_ptr<client::Client> client_;
    std::filesystem::path user_keytab_;
    std::filesystem::path cache_;
};

TEST_F(GssapiLoginTest, ATicketForTheUserLogsIn) {
    kdc_->kinit(testpeers::kPasswordUser, user_keytab_, cache_);
    auto run = attempt({});
    ASSERT_TRUE(run.result) << run.result.message();
    EXPECT_EQ(*run.result, GssLoginResult::accepted);
    EXPECT_EQ(log_count("SSH gssapi-with-mic: Kerberos for host@127.0.0.1"), 1u);
    EXPECT_EQ(log_count("delegating credentials"), 0u);
    EXPECT_TRUE(sshd_logged(std::string("Accepted gssapi-with-mic for ") + testpeers::kPasswordUser))
        << sshd_->log();
}

TEST_F(GssapiLoginTest, DelegationIsAskedForAndSaidSo) {
    kdc_->kinit(testpeers::kPasswordUser, user_keytab_, cache_);
    sshconf::GssIdentityOptions options;
    options.delegate_credentials = true;
    auto run = attempt(options);
    ASSERT_TRUE(run.result) << run.result.message();
    EXPECT_EQ(*run.result, GssLoginResult::accepted);
    EXPECT_EQ(log_count("SSH gssapi-with-mic: Kerberos for host@127.0.0.1, delegating credentials"), 1u);
}

// Kerberos problems found before the request: the method is passed over with the warning, the
// server hears nothing of GSSAPI, and the login goes on with a password.
TEST_F(GssapiLoginTest, KerberosProblemsCostOnlyTheMethod) {
    struct Case {
        const char* what;
        bool ticket;
        sshconf::GssIdentityOptions options;
        std::string warning;
    };
    sshconf::GssIdentityOptions unknown_server;
    unknown_server.server_identity = "unknown.quorv.test";
    sshconf::GssIdentityOptions other_client;
    other_client.client_identity = "nobody@" + std::string(testpeers::kRealm);
    const std::vector<Case> cases = {
        {"no ticket",
         false,
         {},
         "SSH gssapi-with-mic: not offered: no Kerberos ticket: this account has no Kerberos credentials for "
         "the "
         "realm ("},
        {"unknown principal", true, unknown_server,
         "SSH gssapi-with-mic: not offered: the KDC does not know the server's principal ("},
        {"client identity without credentials", true, other_client,
         "SSH gssapi-with-mic: not offered: GSSAPIClientIdentity nobody@QUORV.TEST: this account holds no "
         "Kerberos credentials for it ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cache_);
        if (c.ticket) kdc_->kinit(testpeers::kPasswordUser, user_keytab_, cache_);
        const std::size_t before = log_lines().size();
        auto run = attempt(c.options, true);
        ASSERT_TRUE(run.result) << run.result.message();
        EXPECT_EQ(*run.result, GssLoginResult::skipped);
        const auto lines = log_lines();
        std::size_t warnings = 0;
        for (std::size_t i = before; i < lines.size(); ++i) {
            if (lines[i].find("SSH gssapi-with-mic") == std::string::npos) continue;
            ++warnings;
            EXPECT_EQ(lines[i].rfind(c.warning, 0), 0u) << lines[i];
        }
        EXPECT_EQ(warnings, 1u);
        EXPECT_EQ(run.password_rc, SSH_AUTH_SUCCESS);
        client_->disconnect();
    }
    EXPECT_EQ(sshd_->log().find("gssapi-with-mic"), std::string::npos) << sshd_->log();
}

TEST_F(GssapiLoginTest, AnotherUsersTicketIsRefusedAndTheLoginGoesOn) {
    const auto other = kdc_->add_user("quorvother");
    kdc_->kinit("quorvother", other, cache_);
    auto run = attempt({}, true);
    ASSERT_TRUE(run.result) << run.result.message();
    EXPECT_EQ(*run.result, GssLoginResult::refused);
    EXPECT_NE(run.methods_after & SSH_AUTH_METHOD_PASSWORD, 0);
    EXPECT_EQ(run.password_rc, SSH_AUTH_SUCCESS);
}

}  // namespace
}  // namespace quorv::ssh::gssapi
