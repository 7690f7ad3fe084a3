// Security-key logins against OpenSSH's sshd: keys made by ssh-keygen with the test provider and
// keys of the in-process authenticator, offered through the in-process agent.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <sys/stat.h>

#include <atomic>

#include "client_fixture.hpp"
#include "crypto/encoding.hpp"
#include "peers/process.hpp"
#include "sk_fixture.hpp"
#include "ssh/agent/agent_login.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/sk/sk_signer.hpp"

namespace quorv::ssh::sk {
namespace {

using client::test::ClientPeerTest;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Logs in to a locally started sshd with security keys and judges the result by the client's
// return code, sshd's log and the questions or notices shown to the user. A test first gets a key,
// from ssh-keygen or from an authenticator object, and makes sshd trust it through its public line
// or through a CA. It then connects, wraps the key in a signer and runs a single publickey attempt
// with it. The library provider is steered through environment variables, which belong to the
// whole process, so the fixture clears them around the tests.
testpeers::KeyPair authorized_line(const SkKey& key) {
    testpeers::KeyPair pair;
    // The layout is that of an authorized_keys line: algorithm, base64 blob, comment. Nothing else
    // in the pair is filled in, so it serves for authorizing but not as a key file.
    pair.public_line = key.algorithm + " " + crypto::base64_encode(key.public_blob()) + " sk-test";
    return pair;
}

class SkLoginTest : public ClientPeerTest {
  protected:
    // The base SetUp may skip or fail, and its return does not stop this function, hence the check
    // before going on. Mode 0755 on the directory lets other accounts reach files in it by path,
    // such as the CA key handed to sshd.
    void SetUp() override {
        ClientPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::clear_provider_env();
        ::chmod(dir_.path().c_str(), 0755);
    }
    // GoogleTest runs this after a failed assertion too, so a PIN or forced result set by one test
    // cannot leak into the next.
    void TearDown() override { test::clear_provider_env(); }

    // Makes one publickey attempt as the user from the client's settings. The call blocks until
    // the task is finished, which is why the signer can be passed by reference.
    agent::AttemptResult attempt(client::Client& c, ExternalSigner& signer) {
        const auto& core = c.session_core();
        auto task = agent::agent_publickey_attempt(*core, c.settings().user, signer);
        return rt_.block_on(client::on_strand(core, std::move(task)));
    }

    // A success code alone does not show a usable session. SSH opens channels only for an
    // authenticated user, so this is a second proof of the login.
    void expect_logged_in(client::Client& c) {
        auto channel = rt_.block_on(c.open_session());
        EXPECT_TRUE(channel) << channel.message();
    }

    // Reads the private key back without a passphrase. ASSERT macros need a void function, so a
    // failure is recorded with EXPECT and an empty key is returned; the test then runs on and
    // fails. The matching .pub file stays in the directory, where the certificate test uses it.
    SkKey keygen(const std::string& name, const std::string& type) {
        const std::string text = test::make_sk_key(dir_.path() / name, type, FAKE_SK_PROVIDER);
        auto key = read_sk_private_key(text, std::nullopt);
        EXPECT_TRUE(key.ok()) << key.message();
        return key.ok() ? *key : SkKey{};
    }

    SkSignSettings provider_settings() {
        SkSignSettings settings;
        settings.provider = {SkProviderChoice::Kind::library, FAKE_SK_PROVIDER};
        // This name ends up in the PIN question, whose exact text is checked below.
        settings.description = "id_sk";
        return settings;
    }

    testpeers::TempDir dir_;
};

TEST_F(SkLoginTest, ProviderKeysOfBothTypesLogIn) {
    const SkKey ecdsa = keygen("ecdsa", "ecdsa-sk");
    const SkKey ed25519 = keygen("ed25519", "ed25519-sk");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sshd->authorize(authorized_line(ecdsa));
    sshd->authorize(authorized_line(ed25519));
    for (const SkKey* key : {&ecdsa, &ed25519}) {
        SCOPED_TRACE(key->algorithm);
        auto session = connect(*sshd);
        ASSERT_TRUE(session) << session.message();
        SkSigner signer(*key, provider_settings());
        auto result = attempt(**session, signer);
        EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
        // Guarded so that a refused login is not reported a second time as a failed channel.
        if (result.code == SSH_AUTH_SUCCESS) expect_logged_in(**session);
        EXPECT_NE(sshd->log().find("Accepted publickey for " + sshd->user()), std::string::npos);
    }
    // The log gathers both logins, so key type and fingerprint are checked together to show that
    // each key was the one accepted in its turn.
    EXPECT_NE(sshd->log().find("ECDSA-SK " + ecdsa.fingerprint()), std::string::npos) << sshd->log();
    EXPECT_NE(sshd->log().find("ED25519-SK " + ed25519.fingerprint()), std::string::npos) << sshd->log();
}

TEST_F(SkLoginTest, ASecurityKeyCertificateLogsIn) {
    auto ca = testpeers::make_key(dir_.path(), "ca", "ed25519");
    ::chmod(ca.public_key.c_str(), 0644);
    const SkKey key = keygen("certified", "ecdsa-sk");
    // -I sets the ID that sshd logs, and -n the principal, which has to match the user logging in.
    // ssh-keygen writes the result next to the public key as certified-cert.pub.
    auto signed_cert = testpeers::run({"ssh-keygen", "-q", "-s", ca.private_key.string(), "-I", "sk-cert",
                                       "-n", testpeers::kKeyUser, (dir_.path() / "certified.pub").string()});
    ASSERT_EQ(signed_cert.status, 0) << signed_cert.output;
    const std::string line = test::read_file(dir_.path() / "certified-cert.pub");
    // Cuts out the second field of the line. In "abc QUJD x" the first space is at 3, so start is
    // 4; the next space is at 8, which gives a length of 4 and the text "QUJD".
    const auto start = line.find(' ') + 1;
    auto cert = crypto::base64_decode(line.substr(start, line.find(' ', start) - start));
    ASSERT_TRUE(cert.ok());
    // A certificate blob carries a different type name from the bare key, yet must still be
    // recognised as a security key.
    EXPECT_TRUE(is_security_key_blob(*cert));

    SshdOptions options = SshdOptions::unprivileged_keys_only();
    // No key is authorized on this server, so a login can succeed only through the CA's signature.
    options.extra_lines.push_back("TrustedUserCAKeys " + ca.public_key.string());
    auto sshd = Sshd::start(options);
    // Only the CA is trusted: the bare key is refused, its certificate accepted.
    for (const bool certified : {false, true}) {
        auto session = connect(*sshd);
        ASSERT_TRUE(session) << session.message();
        // Key and settings are the same in both rounds; only the extra certificate differs, so it
        // alone accounts for the change from denied to success.
        auto signer = certified ? std::make_unique<SkSigner>(key, provider_settings(), *cert)
                                : std::make_unique<SkSigner>(key, provider_settings());
        auto result = attempt(**session, *signer);
        EXPECT_EQ(result.code, certified ? SSH_AUTH_SUCCESS : SSH_AUTH_DENIED) << result.signer_error;
    }
    EXPECT_NE(sshd->log().find("Accepted certificate ID \"sk-cert\""), std::string::npos) << sshd->log();
}

TEST_F(SkLoginTest, TheProviderPinIsAskedDuringTheLogin) {
    const SkKey key = keygen("pin", "ecdsa-sk");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sshd->authorize(authorized_line(key));
    // Set after the key has been generated, so the PIN applies to signing only.
    test::set_provider_env("QUORV_FAKE_SK_PIN", "7531");
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    // Atomic, as the callback may run on another thread than the one blocked in attempt.
    std::atomic<int> asked = 0;
    auto settings = provider_settings();
    settings.prompts.ask_pin = [&](const std::string& question) -> std::optional<std::vector<std::string>> {
        ++asked;
        EXPECT_EQ(question, "Enter PIN for sk-ecdsa-sha2-nistp256@openssh.com key id_sk:");
        return std::vector<std::string>{"7531"};
    };
    SkSigner signer(key, settings);
    auto result = attempt(**session, signer);
    EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
    // Exactly one question: offering the key asks for nothing, and a correct PIN is not asked for
    // again.
    EXPECT_EQ(asked.load(), 1);
}

TEST_F(SkLoginTest, ARefusedKeyIsNeverSignedAndAFailingDeviceIsReported) {
    const SkKey authorized = keygen("in", "ed25519-sk");
    const SkKey stranger = keygen("out", "ed25519-sk");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sshd->authorize(authorized_line(authorized));
    const auto calls = dir_.path() / "calls";
    test::set_provider_env("QUORV_FAKE_SK_LOG", calls.string());

    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    // The publickey method can first ask whether a key is acceptable, without a signature. A user
    // should not have to touch a device for a key the server will refuse.
    SkSigner refused(stranger, provider_settings());
    EXPECT_EQ(attempt(**session, refused).code, SSH_AUTH_DENIED);
    // The server refused the key before any signature: the authenticator was never asked.
    EXPECT_EQ(test::read_file(calls), "");

    test::set_provider_env("QUORV_FAKE_SK_RESULT", "-4");
    SkSigner unplugged(authorized, provider_settings());
    auto failed = attempt(**session, unplugged);
    // The code is the same as for a key the server refused; only signer_error tells a device
    // failure apart.
    EXPECT_EQ(failed.code, SSH_AUTH_DENIED);
    EXPECT_EQ(failed.signer_error, "device not found");

    // Removes the forced result. All three attempts share one session, so this last one also shows
    // that a refusal and a device failure leave the connection usable.
    test::set_provider_env("QUORV_FAKE_SK_RESULT", std::nullopt);
    SkSigner working(authorized, provider_settings());
    auto result = attempt(**session, working);
    EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
}

TEST_F(SkLoginTest, TheInProcessAuthenticatorLogsInThroughTheBuiltInPath) {
    auto device = std::make_shared<platform::FakeAuthenticator>();
    std::vector<SkKey> keys;
    for (const auto algorithm : {platform::CoseAlgorithm::es256, platform::CoseAlgorithm::eddsa}) {
        platform::MakeCredentialRequest make;
        // The signature covers a hash of this string, and sshd takes the string from the public
        // key. It must therefore equal the application set below, or verification fails.
        make.rp_id = "ssh:";
        make.algorithm = algorithm;
        auto credential = device->make_credential(make);
        ASSERT_TRUE(credential.ok());
        SkKey key;
        key.algorithm = algorithm == platform::CoseAlgorithm::eddsa ? kSkEd25519Algorithm : kSkEcdsaAlgorithm;
        key.public_key = *device->public_key(*credential.value);
        key.application = "ssh:";
        key.key_handle = *credential.value;
        key.flags = 0x01;
        keys.push_back(key);
    }
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    for (const SkKey& key : keys) sshd->authorize(authorized_line(key));
    for (const SkKey& key : keys) {
        SCOPED_TRACE(key.algorithm);
        auto session = connect(*sshd);
        ASSERT_TRUE(session) << session.message();
        SkSignSettings settings;
        settings.provider = {SkProviderChoice::Kind::built_in, ""};
        // The same object that created the credentials, since it has to sign for their key
        // handles.
        settings.device = device;
        settings.description = "fido";
        std::vector<std::string> notices;
        settings.prompts.show_notice = [&](const std::string& text) { notices.push_back(text); };
        // A notice that ends without text is recorded as "(closed)", so the comparison below can
        // tell it from one that ends with a message.
        settings.prompts.end_notice = [&](const std::optional<std::string>& text) {
            notices.push_back(text.value_or("(closed)"));
        };
        SkSigner signer(key, settings);
        auto result = attempt(**session, signer);
        EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
        if (result.code == SSH_AUTH_SUCCESS) expect_logged_in(**session);
        // Comparing the whole list fixes the order too: one notice before the touch, one closing
        // message after it, and nothing else.
        EXPECT_EQ(notices, (std::vector<std::string>{
                               "Confirm user presence for key " + key.algorithm + " " + key.fingerprint(),
                               "User presence confirmed"}));
    }
}

}  // namespace
}  // namespace quorv::ssh::sk
