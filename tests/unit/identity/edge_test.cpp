// Edge cases of the identity file writer, the key store set-up, reset and the unlock file.
#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "identity/device_unlock.hpp"
#include "identity/identity_file.hpp"
#include "identity/unlock_file.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

using test::Fixture;
using test::LogCapture;

// Checks what identity persistence does when disk, key store and memory disagree. Tests typically
// create an identity through the fixture, disturb its files or the fake key store from outside,
// then call the identity again and inspect the files, the store or the log. A file that cannot be
// used, or that belongs to someone else, is passed over, and a key store failure is logged without
// stopping creation or reset. The log capture is shared, so it is cleared just before the action
// whose messages are counted.
TEST(IdentityWriter, WithoutPairCarriesTheSealedKeyOverAndTakesTheRestFromMemory) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    StoredIdentity edited = f.stored();
    const StoredIdentity original = edited;
    // Both fields are also held in memory, so changing them on disk shows which source the writer
    // trusts: the originals must come back.
    edited.user_uuid = "someone-else";
    edited.public_key = "AAAA";
    ASSERT_TRUE(write_identity_file_record(f.dir(), edited).ok());
    f.manager().set_personal_sync(std::string("libsql://db"), std::string("tok"));
    // nullopt means no newly sealed key is supplied, so the sealed key and nonce come from the
    // existing file. The salt has to be the original one, since the password would derive a
    // different key from another salt.
    ASSERT_TRUE(
        f.run(f.identity().write_identity_file(*crypto::base64_decode(original.salt), std::nullopt)).ok());
    const StoredIdentity after = f.stored();
    EXPECT_EQ(after.encrypted_key, original.encrypted_key);
    EXPECT_EQ(after.nonce, original.nonce);
    EXPECT_EQ(after.user_uuid, original.user_uuid);
    EXPECT_EQ(after.public_key, original.public_key);
    EXPECT_EQ(after.personal_sync_url, "libsql://db");
    EXPECT_EQ(read_identity_file(f.dir())->personal_sync_token, "tok");
}

TEST(IdentityWriter, ExtraKeysAreDroppedAtTheNextWrite) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    std::string text = f.identity_text();
    // Position 1 is just after the opening brace, so the text stays valid JSON with one unknown,
    // nested member in front.
    text.insert(1, "\n  \"future\": [1, {\"x\": null}],");
    quorv::test::write_file(f.dir() / "vault_identity.json", text);
    ASSERT_TRUE(f.run(f.identity().save_identity()).ok());
    EXPECT_EQ(f.identity_text().find("future"), std::string::npos);
    EXPECT_TRUE(f.identity_text().starts_with("{\n  \"user_uuid\""));
}

TEST(KeyStoreSetup, AFailedSetUpHoldsForTheLifeOfTheKeychain) {
    Fixture f;
    // Set before the restart, so that the new keychain object meets the failure during its set-up.
    f.keystore->set_setup_failure("no bus");
    f.restart();
    LogCapture::get().clear();
    auto id = f.run(f.identity().create_identity("pw"));
    ASSERT_TRUE(id.ok()) << id.message();  // the key store does not stop the creation
    EXPECT_EQ(LogCapture::get().count(
                  "Could not store the vault key in the OS keychain: No OS keychain available (no "
                  "bus)."),
              1u);
    // The store works again, but the keychain remembers its failed set-up and keeps returning the
    // first error without retrying.
    f.keystore->set_setup_failure(std::nullopt);
    auto read = f.state().keychain->get_vault_key(*id);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.message().starts_with("No OS keychain available (no bus)")) << read.message();
    EXPECT_EQ(f.keystore->size(), 0u);
}

TEST(KeyStoreCopy, ValueIsCanonicalBase64OfTheKeyAndDeletingTwiceSucceeds) {
    Fixture f;
    const std::string id = *f.run(f.identity().create_identity("pw"));
    const std::string copy = *f.keystore->peek("quorv-vault", id);
    EXPECT_EQ(copy, *f.identity().export_identity());
    // A 32-byte key leaves two bytes after ten groups of three, so its padded base64 ends in
    // exactly one "=".
    EXPECT_EQ(copy.back(), '=');
    EXPECT_TRUE(f.state().keychain->delete_vault_key(id).ok());
    // Deleting an absent entry counts as success, so callers need not check for it first.
    EXPECT_TRUE(f.state().keychain->delete_vault_key(id).ok());
}

TEST(Reset, DamagedIdentityFileStillGoesAndTheHeldIdLosesItsCopy) {
    Fixture f;
    const std::string id = *f.run(f.identity().create_identity("pw"));
    // An unrelated entry in the same service: reset must delete by id and not clear the whole
    // service.
    f.keystore->put("quorv-vault", "other-id", "x");
    // The damaged file can no longer supply an id, so the deletion depends on the one held in
    // memory.
    quorv::test::write_file(f.dir() / "vault_identity.json", "{ damaged");
    ASSERT_TRUE(f.run(f.identity().reset()).ok());
    EXPECT_FALSE(f.keystore->peek("quorv-vault", id));
    EXPECT_TRUE(f.keystore->peek("quorv-vault", "other-id"));
    EXPECT_FALSE(f.identity().identity_exists());
    EXPECT_TRUE(f.manager().user_vaults().empty());
}

TEST(Reset, KeyStoreFailureIsLoggedAndTheResetGoesOn) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    f.keystore->set_unavailable("gone");
    LogCapture::get().clear();
    ASSERT_TRUE(f.run(f.identity().reset()).ok());
    // Both ids are the same here, yet each source gets its own attempt, and the first failure does
    // not prevent the second.
    EXPECT_EQ(LogCapture::get().count(
                  "Reset could not remove the vault key from the OS keychain: Keychain error: gone"),
              2u);  // the held id and the file's id
    EXPECT_FALSE(f.identity().identity_exists());
}

TEST(UnlockFile, UnparsableFileIsIgnoredWithOneWarning) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    // This is well-formed JSON, but null is not a list of seals, so the record as a whole is
    // rejected.
    quorv::test::write_file(f.dir() / "vault_unlock.json",
                            R"({"user_uuid":"u","seals":null,"fido_salt":"x"})");
    LogCapture::get().clear();
    EXPECT_FALSE(f.run(f.identity().load_unlockers_for_identity()));
    EXPECT_EQ(LogCapture::get().count("Ignoring an unreadable vault_unlock.json: "), 1u);
    // Automatic unlock is not held back by it.
    f.restart();
    // An ignored file counts as no device unlock, so the key store copy from creation still opens
    // the vault.
    EXPECT_TRUE(*f.run(f.identity().auto_unlock()));
}

TEST(UnlockFile, AnotherIdentitysFileIsIgnoredAndReplacedAtEnrolment) {
    Fixture f;
    f.authenticator->set_pin("1");
    const std::string id = *f.run(f.identity().create_identity("pw"));
    Unlockers foreign = new_unlockers("another-user");
    add_seal(foreign, Seal{"s", "fido2", "K", 0, "", "AAAA", "n", "c"});
    ASSERT_TRUE(write_unlockers(f.dir(), foreign).ok());
    // A record for another user is treated as absent, not as an error.
    EXPECT_FALSE(f.run(f.identity().load_unlockers_for_identity()));
    EXPECT_TRUE(f.run(list_unlock_methods(*f.vault)).methods.empty());
    ASSERT_TRUE(f.run(add_security_key(*f.vault, "Mine", "1")).ok());
    auto record = load_unlockers(f.dir());
    EXPECT_EQ(record->user_uuid, id);
    // A new salt shows that the foreign record was replaced whole and not merged with the new
    // seal.
    EXPECT_NE(record->fido_salt, foreign.fido_salt);
    ASSERT_EQ(record->seals.size(), 1u);
    EXPECT_EQ(record->seals[0].label, "Mine");
}

TEST(UnlockFile, SavingAnotherIdentitysRecordIsRefused) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    Status saved = f.run(f.identity().save_unlockers(new_unlockers("another-user")));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "Access denied: unlock methods of another identity");
    f.identity().lock();
    // This record is foreign too, but the lock is checked first, so its message wins.
    EXPECT_EQ(f.run(f.identity().save_unlockers(new_unlockers("x"))).message(), "Vault is locked");
}

TEST(DeviceUnlock, SecondUnlockLeavesKeyStoreAndFileAlone) {
    Fixture f;
    f.authenticator->set_pin("1");
    const std::string id = *f.run(f.identity().create_identity("pw"));
    ASSERT_TRUE(f.run(add_security_key(*f.vault, "K", "1")).ok());
    ASSERT_TRUE(f.run(unlock_with_security_key(*f.vault, "1")).ok());
    const std::string proven = quorv::test::read_file(f.dir() / "vault_unlock.json");
    // A marker under the same entry exposes any touch: a second removal would delete it, and a
    // password unlock that stored the key would overwrite it.
    f.keystore->put("quorv-vault", id, "planted");
    LogCapture::get().clear();
    EXPECT_TRUE(f.run(f.identity().unlock_with_password("pw")).ok());
    EXPECT_EQ(LogCapture::get().count("Device unlock is on; not putting the vault key in the keychain"), 1u);
    ASSERT_TRUE(f.run(unlock_with_security_key(*f.vault, "1")).ok());
    EXPECT_EQ(f.keystore->peek("quorv-vault", id), "planted");
    // The bytes are identical, so a file already marked proven is not changed by later unlocks.
    EXPECT_EQ(quorv::test::read_file(f.dir() / "vault_unlock.json"), proven);
}

}  // namespace
}  // namespace quorv::identity
