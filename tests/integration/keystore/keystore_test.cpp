// The Secret Service key store against gnome-keyring on a private session bus (started by
// with_keyring.sh), checked against the secret-tool command line as an independent reader, and
// the vault identity's key store copy through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crypto/encoding.hpp"
#include "identity/vault_state.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace quorv::platform {
namespace {

// Standard output of a shell command, without its final line break.
std::string run(const std::string& command) {
    // The exit status is dropped and standard error is not captured, so a command that fails
    // silently and one that finds nothing both give an empty string. Callers that need to know
    // about success append `&& echo ok`. Lines longer than the buffer arrive in pieces and are
    // joined again.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::span<const std::uint8_t> bytes(std::string_view s) {
    // Only a view: the characters behind s must outlive the span. The callers here pass literals,
    // which do.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SecretService, StoresReadsAndDeletesEntries) {
    auto store = secret_service_keystore();
    ASSERT_EQ(store->setup(), std::nullopt);
    crypto::SecretBytes secret;
    // The store's calls return an optional error: nullopt means success, so a value here means
    // that the read failed, as it should for an entry not yet written.
    auto missing = store->read("quorv-test", "alice", secret);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, KeyStoreError::Kind::no_entry);

    EXPECT_EQ(store->write("quorv-test", "alice", bytes("first")), std::nullopt);
    EXPECT_EQ(store->write("quorv-test", "alice", bytes("s3cr3t value")), std::nullopt);  // replaces
    EXPECT_EQ(store->read("quorv-test", "alice", secret), std::nullopt);
    EXPECT_EQ(secret.view(), "s3cr3t value");
    EXPECT_EQ(run("secret-tool lookup service quorv-test account alice"), "s3cr3t value");

    // Entries made by another tool with the same attributes are read too.
    EXPECT_EQ(
        run("printf %s from-cli | secret-tool store --label=x service quorv-test account bob && echo ok"),
        "ok");
    EXPECT_EQ(store->read("quorv-test", "bob", secret), std::nullopt);
    EXPECT_EQ(secret.view(), "from-cli");

    EXPECT_EQ(store->remove("quorv-test", "alice"), std::nullopt);
    // Removing an absent entry counts as success, unlike reading one, which gives no_entry.
    EXPECT_EQ(store->remove("quorv-test", "alice"), std::nullopt);  // already gone
    EXPECT_EQ(run("secret-tool lookup service quorv-test account alice"), "");
    // An empty service name is turned down with its own kind of error, so a caller can tell it
    // from a missing entry.
    auto refused = store->write("", "alice", bytes("x"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, KeyStoreError::Kind::refused);
}

TEST(SecretService, VaultKeyCopyUnlocksTheNextStart) {
    quorv::test::TempHome home;
    runtime::Runtime rt(2, 4);
    // Only the key store is real; the authenticator and the hello signer are fakes, so no user has
    // to confirm anything.
    Services services{secret_service_keystore(), std::make_shared<FakeAuthenticator>(),
                      std::make_shared<FakeHelloSigner>()};
    identity::IdentityOptions options;
    options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
    std::string user_id;
    {
        // The inner scope destroys the first state before the next one opens the same directory,
        // as a restart would. Only the data directory, the services and the user id carry over.
        identity::VaultState state(home.data_dir(), services, options);
        auto created = rt.block_on(state.identity.create_identity("pw"));
        ASSERT_TRUE(created.ok()) << created.message();
        user_id = *created;
    }
    const std::string copy = run("secret-tool lookup service quorv-vault account " + user_id);
    // 32 key bytes make 11 groups of three, the last one padded, and each group gives four Base64
    // characters: 11 * 4 = 44.
    EXPECT_EQ(copy.size(), 44u);
    EXPECT_EQ(crypto::base64_decode(copy)->size(), 32u);

    identity::VaultState next(home.data_dir(), services, options);
    auto unlocked = rt.block_on(next.identity.auto_unlock());
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    // ok() says only that the attempt did not fail; the value says whether the vault was unlocked.
    EXPECT_TRUE(*unlocked);
    EXPECT_EQ(*next.identity.export_identity(), copy);

    // A reset must also take the copy out of the key store, where it would otherwise outlive the
    // identity.
    ASSERT_TRUE(rt.block_on(next.identity.reset()).ok());
    EXPECT_EQ(run("secret-tool lookup service quorv-vault account " + user_id), "");
}

TEST(NoSecretService, EveryCallGivesTheNoKeychainSentenceAndCreationStillWorks) {
    quorv::test::TempHome home;
    runtime::Runtime rt(2, 4);
    Services services{secret_service_keystore(), std::make_shared<FakeAuthenticator>(),
                      std::make_shared<FakeHelloSigner>()};
    identity::IdentityOptions options;
    options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
    identity::VaultState state(home.data_dir(), services, options);
    // Building the state succeeds without a keychain; the error appears only when a key is asked
    // for.
    auto read = state.keychain->get_vault_key("someone");
    ASSERT_FALSE(read.ok());
    // Only the start and the end of the sentence are compared, because the reason between the
    // brackets depends on the system.
    EXPECT_TRUE(read.message().starts_with("No OS keychain available (")) << read.message();
    EXPECT_TRUE(
        read.message().ends_with("). On Linux this usually means no Secret Service provider is running - "
                                 "start gnome-keyring-daemon or "
                                 "kwallet, or unlock the vault with your password instead."));
    // Writing has to give the very same sentence as reading, including the reason in brackets.
    EXPECT_EQ(state.keychain->set_vault_key("someone", bytes("k")).message(), read.message());

    ASSERT_TRUE(rt.block_on(state.identity.create_identity("pw")).ok());
    identity::VaultState next(home.data_dir(), services, options);
    auto unlocked = rt.block_on(next.identity.auto_unlock());
    // Without a keychain the automatic unlock is an error that carries the sentence, not a plain
    // false.
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.message(), read.message());
    // The failed automatic unlock leaves this same state usable: the password still opens the
    // vault.
    EXPECT_TRUE(*rt.block_on(next.identity.unlock_with_password("pw")));
}

}  // namespace
}  // namespace quorv::platform
