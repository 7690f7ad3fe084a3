// A backup restored on a machine with a real Secret Service (gnome-keyring on a private session
// bus, started by with_keyring.sh): the identity's key lands in the key store, where the
// secret-tool command line finds it, and the next start opens the identity without its password.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "backup/export.hpp"
#include "backup/import.hpp"
#include "crypto/encoding.hpp"
#include "identity/vault_state.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace quorv::backup {
namespace {

constexpr crypto::Argon2idParams kCheap{64, 1, 1, 32};

// Gives what the command prints on stdout, with trailing newlines cut so that it compares equal to
// a bare key. The exit status is dropped and a pipe that cannot be opened yields "", so a lookup
// that finds nothing shows up as a mismatch at the comparison, not as an error here.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

identity::IdentityOptions cheap_identity() {
    identity::IdentityOptions options;
    options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
    return options;
}

TEST(KeyringRestore, TheRestoredKeyOpensTheNextStart) {
    test::TempHome home;
    runtime::Runtime rt(2, 4);
    std::vector<std::uint8_t> file;
    std::string user, key;
    {
        // The source identity lives on a memory key store, so creating it puts nothing in the real
        // keyring; the entry looked up later has to come from the import.
        platform::Services memory{std::make_shared<platform::MemoryKeyStore>(),
                                  std::make_shared<platform::FakeAuthenticator>(),
                                  std::make_shared<platform::FakeHelloSigner>()};
        identity::VaultState source(home.root() / "source", memory, cheap_identity());
        auto created = rt.block_on(source.identity.create_identity("master password"));
        ASSERT_TRUE(created.ok()) << created.message();
        user = *created;
        key = *source.identity.export_identity();
        auto sealed = rt.block_on(export_full_backup(source.manager, "export password", kCheap));
        ASSERT_TRUE(sealed.ok()) << sealed.message();
        file = *sealed;
    }
    platform::Services keyring{platform::secret_service_keystore(),
                               std::make_shared<platform::FakeAuthenticator>(),
                               std::make_shared<platform::FakeHelloSigner>()};
    {
        // The target is closed at the end of this block, before the same folder is opened again
        // below.
        identity::VaultState target(home.root() / "target", keyring, cheap_identity());
        auto restored = rt.block_on(import_full_backup(target, file, "export password", {kCheap, {}}));
        ASSERT_TRUE(restored.ok()) << restored.message();
        EXPECT_EQ(*restored, user);
    }
    // The entry is filed under the user id, and its value must equal the key exported from the
    // source identity.
    EXPECT_EQ(run("secret-tool lookup service quorv-vault account " + user), key);

    // A new state over the restored folder stands for the next start; no password is handed to it,
    // so the key can only come from the keyring.
    identity::VaultState next(home.root() / "target", keyring, cheap_identity());
    auto opened = rt.block_on(next.identity.auto_unlock());
    ASSERT_TRUE(opened.ok()) << opened.message();
    // An ok result may still hold false, so the value is checked apart from the error.
    EXPECT_TRUE(*opened);
    EXPECT_EQ(next.manager.user_uuid(), user);
}

}  // namespace
}  // namespace quorv::backup
