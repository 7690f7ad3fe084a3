// Key passphrases of UseKeychain hosts in the Secret Service (gnome-keyring on a private bus),
// checked with secret-tool; and without any Secret Service, where nothing is stored or logged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "identity/keychain.hpp"
#include "platform/platform.hpp"
#include "ssh/keys/passphrase_store.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::keys {
namespace {

std::string lookup(const std::string& account) {
    std::string out;
    if (FILE* pipe = ::popen(
            ("secret-tool lookup service 'Quorv SSH key passphrase' account '" + account + "'").c_str(),
            "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    return out;
}

constexpr std::string_view kWarning = "UseKeychain: could not store the passphrase";

TEST(SecretService, KeyPassphraseIsStoredReadAndReplaced) {
    auto& log = quorv::test::LogCapture::get();
    identity::Keychain keychain(platform::secret_service_keystore());
    const std::string account = "/home/u/.ssh/id_ed25519";
    EXPECT_EQ(keychain_key_passphrase(keychain, account), std::nullopt);

    keychain_store_key_passphrase(keychain, account, "first words");
    EXPECT_EQ(lookup(account), "first words");
    keychain_store_key_passphrase(keychain, account, " second, with spaces ");
    EXPECT_EQ(lookup(account), " second, with spaces ");
    EXPECT_EQ(keychain_key_passphrase(keychain, account), " second, with spaces ");
    EXPECT_EQ(keychain_key_passphrase(keychain, "/another/key"), std::nullopt);
    EXPECT_EQ(log.count(kWarning), 0u);
}

TEST(NoSecretService, KeyPassphraseIsNeitherStoredNorComplainedAbout) {
    auto& log = quorv::test::LogCapture::get();
    identity::Keychain keychain(platform::secret_service_keystore());
    keychain_store_key_passphrase(keychain, "/k", "words");
    EXPECT_EQ(keychain_key_passphrase(keychain, "/k"), std::nullopt);
    EXPECT_EQ(log.count(kWarning), 0u);
}

// A store that is there but refuses the write: the login goes on, with a warning that does not
// hold the passphrase.
TEST(RefusingStore, WriteFailureIsAWarning) {
    auto& log = quorv::test::LogCapture::get();
    auto store = std::make_shared<platform::MemoryKeyStore>();
    store->set_write_failure("the disk is full");
    identity::Keychain keychain(store);
    keychain_store_key_passphrase(keychain, "/k", "hunter2 words");
    EXPECT_EQ(log.count(kWarning), 1u);
    EXPECT_EQ(log.count("hunter2"), 0u);
}

}  // namespace
}  // namespace quorv::ssh::keys
