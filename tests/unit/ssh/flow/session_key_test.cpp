// Choosing a login's key material: an imported key read from the real vault, a key file path, or none.
#include "ssh/flow/session_key.hpp"

#include <gtest/gtest.h>

#include "identity/vault_state.hpp"
#include "vault_keys.hpp"

namespace quorv::ssh::flow {
namespace {

using client::KeyFromFile;
using client::KeyFromText;

class SessionKeyTest : public ::testing::Test {
  protected:
    Result<KeyMaterial> load(std::optional<std::string> id, std::optional<std::string> path) {
        return rt.block_on(load_session_key(std::move(id), std::move(path), vault.slot()));
    }
    // True when nobody holds the vault lock.
    bool vault_lock_free() { return vault.slot()->try_lock().has_value(); }

    // Must stay declared before the vault, which is constructed from it and destroyed ahead of it.
    runtime::Runtime rt{2, 2};
    test::VaultKeys vault{rt};
};

TEST_F(SessionKeyTest, AnImportedKeyComesWithItsPassphraseOnlyWhenOneIsStored) {
    vault.unlock();
    vault.store("with", {"PRIVATE-1\n", "secret words", "ssh-ed25519 AAAA"});
    vault.store("without", {"PRIVATE-2\n", std::nullopt, std::nullopt});
    // A stored empty passphrase (older writers kept it) counts as none.
    vault.store_payload("empty", R"({"privateKey":"PRIVATE-3","passphrase":""})");

    // Both an id and a path are given: the result is key text from the vault, so the id wins and
    // the path is not read.
    auto with = load("with", "/ignored/path");
    ASSERT_TRUE(with) << with.message();
    EXPECT_EQ(std::get<KeyFromText>(with->key_source).text, "PRIVATE-1\n");
    EXPECT_EQ(with->passphrase, "secret words");

    auto without = load("without", std::nullopt);
    ASSERT_TRUE(without) << without.message();
    EXPECT_EQ(std::get<KeyFromText>(without->key_source).text, "PRIVATE-2\n");
    EXPECT_EQ(without->passphrase, std::nullopt);

    auto empty = load("empty", std::nullopt);
    ASSERT_TRUE(empty) << empty.message();
    EXPECT_EQ(std::get<KeyFromText>(empty->key_source).text, "PRIVATE-3");
    EXPECT_EQ(empty->passphrase, std::nullopt);
    // A lock still held after loading would block whatever uses the vault next.
    EXPECT_TRUE(vault_lock_free());
}

TEST_F(SessionKeyTest, AnImportedKeyThatCannotBeReadGivesOneSentenceWhateverTheReason) {
    vault.unlock();
    // An entry that exists but has no privateKey field, as opposed to the absent id, which has no
    // entry at all.
    vault.store_payload("damaged", R"({"passphrase":"no key here"})");
    for (const char* id : {"absent-id", "damaged"}) {
        SCOPED_TRACE(id);
        // The path is offered to show that a failed vault read does not fall back to a key file,
        // which could log in with another key than the one chosen.
        auto r = load(id, "/home/u/.ssh/id_ed25519");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), kImportedKeyMissing);
        EXPECT_TRUE(vault_lock_free());
    }
    // The third way to fail: the vault is unlocked but the place where keys are kept is gone.
    vault.forget_keys_vault();
    auto no_vault = load("absent-id", std::nullopt);
    ASSERT_FALSE(no_vault);
    EXPECT_EQ(no_vault.message(), kImportedKeyMissing);
}

TEST_F(SessionKeyTest, ALockedVaultRefusesAnImportedKeyEvenWithAKeyFileNamed) {
    // "k" is not stored yet, but the answer is "locked" and not "missing", so the lock is checked
    // before the key is looked for.
    auto before_unlock = load("k", "/home/u/.ssh/id_ed25519");
    ASSERT_FALSE(before_unlock);
    EXPECT_EQ(before_unlock.message(), "Vault is locked — unlock it to use an imported key.");
    vault.unlock();
    vault.store("k", {"PRIVATE", std::nullopt, std::nullopt});
    // Proves the key can be read while unlocked, so the refusal after lock() is due to the lock
    // alone.
    ASSERT_TRUE(load("k", std::nullopt));
    vault.lock();
    auto after_lock = load("k", std::nullopt);
    ASSERT_FALSE(after_lock);
    EXPECT_EQ(after_lock.message(), kVaultLockedForKey);
    EXPECT_TRUE(vault_lock_free());

    // Having no vault slot at all is answered like a locked vault instead of being dereferenced.
    auto no_slot = rt.block_on(load_session_key("k", std::nullopt, nullptr));
    ASSERT_FALSE(no_slot);
    EXPECT_EQ(no_slot.message(), kVaultLockedForKey);
}

TEST_F(SessionKeyTest, AKeyPathIsTrimmedAndABlankOneIsNoKey) {
    // The vault is locked throughout: without a key id it is never asked.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"/k/id_ed25519", "/k/id_ed25519"},
        {"  \t/k/id rsa \n", "/k/id rsa"},
        {"\u00a0\u2003~/.ssh/key\u3000", "~/.ssh/key"},
        {"", std::nullopt},
        {" \t\r\n\u2028 ", std::nullopt},
    };
    // Trimming covers Unicode spaces such as U+00A0 and U+3000 as well as ASCII ones, but only at
    // the ends: "/k/id rsa" keeps its inner space. The "~" comes back unexpanded.
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.value_or("<absent>"));
        // An empty id means the same as none; taken as a real id it would hit the locked vault and
        // fail.
        for (const std::optional<std::string>& id :
             {std::optional<std::string>{}, std::optional<std::string>{""}}) {
            auto r = load(id, path);
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(r->passphrase, std::nullopt);
            // A blank path gives an empty key source and still succeeds, so the caller sees "no
            // key" rather than an error or a file with an empty name.
            if (expected)
                EXPECT_EQ(std::get<KeyFromFile>(r->key_source).path, *expected);
            else
                EXPECT_TRUE(std::holds_alternative<std::monostate>(r->key_source));
        }
    }
}

}  // namespace
}  // namespace quorv::ssh::flow
