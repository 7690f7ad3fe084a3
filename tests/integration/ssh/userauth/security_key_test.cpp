// The method loop with a security key in a key file, signed by an approved provider library (the
// test's software provider): libssh cannot read the key, our reader does, and sshd takes it.
#include <gtest/gtest.h>

#include "integration/ssh/client/client_fixture.hpp"
#include "unit/ssh/sk/sk_fixture.hpp"

namespace quorv::ssh::client::test {
namespace {

using testpeers::Sshd;
using testpeers::SshdOptions;

// Logs in to one sshd with two types of security key read from key files, each signed through the
// provider library named in the login plan, then tries one of those keys again under a plan
// without a provider, which must fail. The sshd and the key folder outlive the loop because that
// last attempt uses both.
class SecurityKeyLoginTest : public ClientPeerTest {};

TEST_F(SecurityKeyLoginTest, AKeyFilesSecurityKeyLogsInThroughTheProvider) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sk::test::TempDir dir;
    sk::test::clear_provider_env();
    for (const std::string type : {"ed25519-sk", "ecdsa-sk"}) {
        SCOPED_TRACE(type);
        const auto file = dir.path() / ("id_" + type);
        sk::test::make_sk_key(file, type, FAKE_SK_PROVIDER);
        testpeers::KeyPair key;
        // Trailing newlines are cut off below, so authorize gets the bare key line.
        key.public_line = sk::test::read_file(file.string() + ".pub");
        while (!key.public_line.empty() && key.public_line.back() == '\n') key.public_line.pop_back();
        sshd->authorize(key);
        auto plan = sshconf::AuthOptions{};
        plan.preferred_methods = {sshconf::AuthMethod::publickey};
        plan.identity_files = {file.string()};
        plan.security_key_provider = FAKE_SK_PROVIDER;
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        auto st = login(**client, SshLogin{}, nullptr, plan);
        ASSERT_TRUE(st) << st.message() << "\n" << sshd->log();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
    }
    {
        SCOPED_TRACE("security keys off");
        auto plan = sshconf::AuthOptions{};
        plan.preferred_methods = {sshconf::AuthMethod::publickey};
        // The loop has already authorized this key, so sshd would take it; with publickey as the
        // sole method, the unset security_key_provider is what makes this login fail.
        plan.identity_files = {(dir.path() / "id_ed25519-sk").string()};
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        EXPECT_FALSE(login(**client, SshLogin{}, nullptr, plan));
    }
}

}  // namespace
}  // namespace quorv::ssh::client::test
