// The Kerberos context against a real acceptor: the host service's keytab of a KDC started by
// the test, accepted in this process with the GSSAPI library. The exchange completes with mutual
// authentication, and the MIC over the session data is the one the acceptor checks.
#include <gtest/gtest.h>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cstdlib>

#include "peers/kdc.hpp"
#include "ssh/gssapi/kerberos_context.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ssh::gssapi {
namespace {

using testpeers::Kdc;

// The server side: one accepting context over the default keytab (KRB5_KTNAME).
class Acceptor {
  public:
    // Both handles start as the GSSAPI "none" constants, so an Acceptor that never took a token
    // releases nothing. It also cleans up when a failed ASSERT leaves the test early.
    ~Acceptor() {
        OM_uint32 minor = 0;
        if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
        if (client_ != GSS_C_NO_NAME) gss_release_name(&minor, &client_);
    }
    // Takes a client token; gives the answer token, or throws.
    Bytes accept(const Bytes& token) {
        OM_uint32 minor = 0;
        // gss_buffer_desc has only a non-const pointer, hence the cast; the library just reads an
        // input token.
        gss_buffer_desc in{token.size(), const_cast<std::uint8_t*>(token.data())};
        gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
        // The first call gets GSS_C_NO_CONTEXT and creates the context; later calls continue the
        // same one through context_. With GSS_C_NO_CREDENTIAL the library takes its key from the
        // default keytab. The client's name is requested only while client_ is unset, since a
        // second name would overwrite the first one without releasing it.
        major_ = gss_accept_sec_context(
            &minor, &context_, GSS_C_NO_CREDENTIAL, &in, GSS_C_NO_CHANNEL_BINDINGS,
            client_ == GSS_C_NO_NAME ? &client_ : nullptr, nullptr, &out, &flags_, nullptr, nullptr);
        // The token belongs to the library, so it is copied before the release below. An empty
        // token (length 0) gives empty Bytes.
        Bytes answer(static_cast<std::uint8_t*>(out.value),
                     static_cast<std::uint8_t*>(out.value) + out.length);
        gss_release_buffer(&minor, &out);
        if (GSS_ERROR(major_)) throw std::runtime_error("accept failed: " + gss_status_text(major_, minor));
        return answer;
    }
    // Reflects the latest accept() call, so it says something only once a token has been taken.
    bool complete() const { return major_ == GSS_S_COMPLETE; }
    bool delegated() const { return (flags_ & GSS_C_DELEG_FLAG) != 0; }
    std::string client() const {
        OM_uint32 minor = 0;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        gss_display_name(&minor, client_, &text, nullptr);
        std::string out(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
        return out;
    }
    // GSS_ERROR looks at the error bits alone, so supplementary status bits do not turn a valid
    // MIC into a failure.
    bool verify(const Bytes& message, const Bytes& mic) const {
        OM_uint32 minor = 0;
        gss_buffer_desc m{message.size(), const_cast<std::uint8_t*>(message.data())};
        gss_buffer_desc t{mic.size(), const_cast<std::uint8_t*>(mic.data())};
        return !GSS_ERROR(gss_verify_mic(&minor, context_, &m, &t, nullptr));
    }

    // Signs with the acceptor's side of the context, which lets the test check the client's
    // verify_mic too. It needs an established context.
    Bytes mic(const Bytes& message) const {
        OM_uint32 minor = 0;
        gss_buffer_desc m{message.size(), const_cast<std::uint8_t*>(message.data())};
        gss_buffer_desc t = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_get_mic(&minor, context_, GSS_C_QOP_DEFAULT, &m, &t)))
            throw std::runtime_error("mic");
        Bytes out(static_cast<std::uint8_t*>(t.value), static_cast<std::uint8_t*>(t.value) + t.length);
        gss_release_buffer(&minor, &t);
        return out;
    }

  private:
    gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
    gss_name_t client_ = GSS_C_NO_NAME;
    OM_uint32 major_ = 0;
    OM_uint32 flags_ = 0;
};

// Gives each test its own KDC with one host and one user. No ticket is fetched here: a test calls
// kinit itself, so it can also look at the state without credentials.
class KerberosContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::kdc_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        kdc_ = Kdc::start();
        kdc_->add_host("sshd.quorv.test");
        keytab_ = kdc_->add_user("alice");
        // Just a path until kinit fills it. The variables set next are process-wide and
        // overwritten for each test, so the client code and the Acceptor, which share this
        // process, both use this test's KDC.
        cache_ = kdc_->dir() / "alice.ccache";
        ::setenv("KRB5_CONFIG", kdc_->krb5_conf().c_str(), 1);
        ::setenv("KRB5_KTNAME", ("FILE:" + kdc_->host_keytab().string()).c_str(), 1);
        ::setenv("KRB5CCNAME", ("FILE:" + cache_.string()).c_str(), 1);
    }

    std::unique_ptr<Kdc> kdc_;
    std::filesystem::path keytab_;
    std::filesystem::path cache_;
};

TEST_F(KerberosContextTest, TheExchangeEndsWithAMicTheServerAccepts) {
    kdc_->kinit("alice", keytab_, cache_);
    // The zero byte in the middle shows that the MIC covers the whole length and does not stop as
    // a C string would.
    const Bytes session_data{'s', 'e', 's', 's', 'i', 'o', 'n', 0, 1, 2, 3};
    for (bool delegate : {false, true}) {
        SCOPED_TRACE(delegate ? "delegating" : "not delegating");
        Acceptor server;
        std::optional<KerberosContext> context;
        std::optional<Bytes> input;
        std::optional<StepComplete> done;
        // Round 0 has no input and yields the client's first token; the server's answer is the
        // input of round 1, which should complete. The limit of 4 makes an exchange that never
        // ends fail at the ASSERT below instead of looping.
        for (int round = 0; round < 4 && !done; ++round) {
            auto step =
                step_with_mic(context, "sshd.quorv.test", std::nullopt, delegate, input, session_data);
            ASSERT_TRUE(step) << step.message();
            if (auto* more = std::get_if<StepContinue>(&*step)) {
                input = server.accept(more->token);
            } else {
                done = std::get<StepComplete>(*step);
            }
        }
        ASSERT_TRUE(done);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->service_principal(), "host/sshd.quorv.test");
        EXPECT_TRUE(server.complete());
        EXPECT_FALSE(done->token) << "mutual authentication ends with the server's token";
        ASSERT_TRUE(done->mic);
        EXPECT_EQ(server.client(), "alice@QUORV.TEST");
        EXPECT_EQ(server.delegated(), delegate);
        EXPECT_TRUE(server.verify(session_data, *done->mic));
        // Flipping the lowest bit of the last byte (3 becomes 2) must be enough to make both sides
        // reject the MIC.
        Bytes other = session_data;
        other.back() ^= 1;
        EXPECT_FALSE(server.verify(other, *done->mic));
        // And the other way round: the client checks the server's MICs.
        const Bytes server_mic = server.mic(session_data);
        EXPECT_TRUE(context->verify_mic(session_data, server_mic));
        EXPECT_FALSE(context->verify_mic(other, server_mic));
    }
}

TEST_F(KerberosContextTest, ProblemsAreSentencesForTheUser) {
    // Runs before kinit, so the cache file does not exist yet. The messages are compared by prefix
    // (rfind from position 0), because the text in the brackets is left open.
    auto no_ticket = probe_target("sshd.quorv.test", std::nullopt);
    ASSERT_FALSE(no_ticket);
    EXPECT_EQ(no_ticket.message().rfind(
                  "no Kerberos ticket: this account has no Kerberos credentials for the realm (", 0),
              0u)
        << no_ticket.message();

    // The same probe now succeeds, so the missing ticket was the sole cause of the failure above.
    kdc_->kinit("alice", keytab_, cache_);
    EXPECT_TRUE(probe_target("sshd.quorv.test", std::nullopt));
    // This host was never added to the KDC, while the user's ticket is valid.
    auto unknown = probe_target("nowhere.quorv.test", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.message().rfind("the KDC does not know the server's principal (", 0), 0u)
        << unknown.message();
    // The cache holds alice's ticket alone, so asking for another identity must fail, and naming
    // alice explicitly must work.
    auto stranger = probe_target("sshd.quorv.test", std::string("bob@QUORV.TEST"));
    ASSERT_FALSE(stranger);
    EXPECT_EQ(
        stranger.message().rfind(
            "GSSAPIClientIdentity bob@QUORV.TEST: this account holds no Kerberos credentials for it (", 0),
        0u)
        << stranger.message();
    EXPECT_TRUE(probe_target("sshd.quorv.test", std::string("alice@QUORV.TEST")));
}

}  // namespace
}  // namespace quorv::ssh::gssapi
