// Creating the identity, locking and unlocking with the master password, changing it, and the
// identity file the operations leave behind, on a temporary data directory.
#include <gtest/gtest.h>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "identity/identity_file.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

using test::Fixture;
using test::LogCapture;

// A wrong password gives exactly this sentence, so tests comparing with it prove that the attempt
// got as far as decryption.
const std::string kDecryption = "Decryption error: " + std::string(crypto::kCipherFailure);
const std::string kNoPassword =
    "No password is set for this identity. Unlock via system keychain, then set a password in Settings > "
    "Security.";

TEST(Unlock, CreateLockAndUnlockWithRightAndWrongPassword) {
    Fixture f;
    LogCapture::get().clear();
    auto id = f.run(f.identity().create_identity("s3cret"));
    ASSERT_TRUE(id.ok()) << id.message();
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ(f.stored().user_uuid, *id);
    EXPECT_TRUE(f.identity().unlocked());
    EXPECT_TRUE(f.run(f.identity().has_master_password()));
    // The key store holds the key as base64 text, in which 32 bytes take 44 characters.
    EXPECT_EQ(f.keystore->peek("quorv-vault", *id)->size(), 44u);
    // The creation's records, in order, with the internal vault creation between the 2nd and 3rd.
    auto& log = LogCapture::get();
    // Each search starts from the record found before it, so d is found only if the records come
    // in this order.
    const auto a = log.find("init_identity: starting"), b = log.find("init_identity: saved identity file", a);
    const auto c = log.find("init_identity: created internal vaults", b),
               d = log.find("init_identity: complete", c);
    ASSERT_NE(d, std::string::npos);
    // This check is needed beside the next one: npos is the largest index value, so a missing
    // record would pass as greater than b.
    EXPECT_NE(log.find("Creating new internal vault: __sessions__", b), std::string::npos);
    EXPECT_GT(log.find("Creating new internal vault: __sessions__", b), b);

    f.identity().lock();
    EXPECT_FALSE(f.identity().unlocked());
    // The flag marks a lock the user asked for. A failed unlock leaves it set, and only the
    // successful one below clears it.
    EXPECT_TRUE(f.identity().locked_by_user());
    EXPECT_EQ(f.identity().user_uuid(), *id);  // kept while locked

    // The trailing space makes this a different password, since nothing is trimmed.
    auto wrong = f.run(f.identity().unlock_with_password("s3cret "));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.message(), kDecryption);
    EXPECT_FALSE(f.identity().unlocked());
    EXPECT_TRUE(f.identity().locked_by_user());

    auto right = f.run(f.identity().unlock_with_password("s3cret"));
    ASSERT_TRUE(right.ok()) << right.message();
    EXPECT_TRUE(*right);
    EXPECT_TRUE(f.identity().unlocked());
    EXPECT_FALSE(f.identity().locked_by_user());
    // Unlocking covers the internal vaults too, not just the identity key.
    EXPECT_TRUE(f.manager().is_vault_unlocked(*f.manager().find_vault_id("__sessions__")));

    // After a restart the file alone is enough.
    f.restart();
    // A new state starts out locked even though the one before it was unlocked.
    EXPECT_FALSE(f.identity().unlocked());
    ASSERT_TRUE(f.run(f.identity().unlock_with_password("s3cret")).ok());
    EXPECT_EQ(f.manager().internal_vault_ids().size(), 11u);
}

TEST(Unlock, SecondCreationAndDamagedFileAreRefusedUnchanged) {
    Fixture f;
    // An empty file still counts as an identity. Creation goes by the file's presence and not its
    // content, so a damaged file that might be restored is never overwritten.
    quorv::test::write_file(f.dir() / "vault_identity.json", "");
    auto id = f.run(f.identity().create_identity("pw"));
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.message(), "Identity already exists");
    EXPECT_EQ(f.identity_text(), "");
}

TEST(Unlock, IdentityFileIsWrittenWithEveryKeyAndNoFinalLineBreak) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    const std::string text = f.identity_text();
    EXPECT_TRUE(text.starts_with("{\n  \"user_uuid\": \""));
    EXPECT_NE(text.find("\n  \"personal_sync_url\": null,\n  \"personal_sync_token\": null,\n"),
              std::string::npos);
    EXPECT_EQ(text.back(), '}');
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(f.dir() / "vault_identity.json.tmp"));
}

// The key is sealed under the empty password like under any other, but has_master_password reports
// false. That answer therefore does not mean that unlock_with_password must fail.
TEST(Unlock, EmptyPasswordIdentityHasNoMasterPasswordButOpensWithIt) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("")).ok());
    EXPECT_FALSE(f.run(f.identity().has_master_password()));
    f.identity().lock();
    EXPECT_TRUE(f.run(f.identity().unlock_with_password("")).ok());
}

TEST(Unlock, FailuresBeforeInstallationLeaveAnUnlockedVaultAsItWas) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    const std::string before = *f.identity().export_identity();
    StoredIdentity id = f.stored();
    // Only the file is damaged; the state in memory stays unlocked. The unlock below fails on the
    // cleared key, which shows that it reads the file again and does not rely on what it already
    // holds.
    id.encrypted_key.clear();
    ASSERT_TRUE(write_identity_file_record(f.dir(), id).ok());
    auto failed = f.run(f.identity().unlock_with_password("pw"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), kNoPassword);
    EXPECT_TRUE(f.identity().unlocked());
    // The same exported key shows that the failed attempt did not replace or clear the one in use.
    EXPECT_EQ(*f.identity().export_identity(), before);
}

TEST(Unlock, MismatchedStoredPublicKeyStillUnlocksByPassword) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    const auto real = *f.identity().public_key();
    StoredIdentity id = f.stored();
    // 32 bytes of 7 have the right length and encoding, so the stored key is well formed and
    // merely belongs to no part of this identity.
    id.public_key = crypto::base64_encode(std::vector<std::uint8_t>(32, 7));
    ASSERT_TRUE(write_identity_file_record(f.dir(), id).ok());
    f.restart();
    ASSERT_TRUE(f.run(f.identity().unlock_with_password("pw")).ok());
    // The real key comes back, not the file's, so after a password unlock the public key does not
    // come from the stored field.
    EXPECT_EQ(*f.identity().public_key(), real);
}

// Changing the password needs an unlocked identity but not the old password. The same identity key
// is sealed again, so the public key stays, and with the salt kept the new sealing key differs
// through the password alone. The nonce must still be fresh.
TEST(PasswordChange, NewPasswordOnlyAndSaltAndPublicKeyKept) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("old")).ok());
    const StoredIdentity before = f.stored();
    ASSERT_TRUE(f.run(f.identity().set_master_password("new")).ok());
    const StoredIdentity after = f.stored();
    EXPECT_EQ(after.salt, before.salt);
    EXPECT_EQ(after.public_key, before.public_key);
    EXPECT_NE(after.nonce, before.nonce);

    f.restart();
    auto old_one = f.run(f.identity().unlock_with_password("old"));
    ASSERT_FALSE(old_one.ok());
    EXPECT_EQ(old_one.message(), kDecryption);
    EXPECT_TRUE(f.run(f.identity().unlock_with_password("new")).ok());
    // The key store copy still unlocks automatically.
    f.restart();
    // The key store copy does not depend on the password, so a password change leaves it valid.
    EXPECT_TRUE(*f.run(f.identity().auto_unlock()));
}

TEST(PasswordChange, RefusedWhileLockedWithTheFileUntouched) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    f.identity().lock();
    // The text is taken after locking, so the comparison below covers the refused call alone.
    const std::string before = f.identity_text();
    auto refused = f.run(f.identity().set_master_password("other"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(),
              "Vault is locked. Unlock it with your current method first, then set a new password.");
    EXPECT_EQ(f.identity_text(), before);
}

// With no identity file there is nothing to unlock first, so the call goes through the normal
// creation. The log shows one creation record and one password record, and no second identity.
TEST(PasswordChange, WithoutIdentityCreatesOne) {
    Fixture f;
    LogCapture::get().clear();
    ASSERT_TRUE(f.run(f.identity().set_master_password("first")).ok());
    EXPECT_TRUE(f.identity().identity_exists());
    EXPECT_EQ(LogCapture::get().count("Master password set, vault unlocked"), 1u);
    EXPECT_EQ(LogCapture::get().count("init_identity: complete"), 1u);
}

TEST(PasswordChange, DamagedSaltFailsAndWritesNothing) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    StoredIdentity id = f.stored();
    // The space and the exclamation mark are outside the base64 alphabet, so the salt fails to
    // decode. The identity is still unlocked, which rules out the lock as the reason for the
    // failure, and the error must come before anything is written.
    id.salt = "not base64!";
    ASSERT_TRUE(write_identity_file_record(f.dir(), id).ok());
    const std::string before = f.identity_text();
    auto changed = f.run(f.identity().change_password("x"));
    ASSERT_FALSE(changed.ok());
    EXPECT_TRUE(changed.message().starts_with("Serialization error: ")) << changed.message();
    EXPECT_EQ(f.identity_text(), before);
}

TEST(IdentityFile, SaveIdentityRefusesWhileLockedAndSkipsShortSalt) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    // The identity stays locked for the rest of this test, including the second save.
    f.identity().lock();
    auto saved = f.run(f.identity().save_identity());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "Vault is locked");
    StoredIdentity id = f.stored();
    id.salt = crypto::base64_encode(std::vector<std::uint8_t>(16, 1));
    ASSERT_TRUE(write_identity_file_record(f.dir(), id).ok());
    const std::string before = f.identity_text();
    // A salt of 16 bytes makes the save a silent success that writes nothing. It succeeds even
    // while locked, so the salt is looked at before the lock; a caller cannot take ok as proof
    // that the file was written.
    EXPECT_TRUE(f.run(f.identity().save_identity()).ok());
    EXPECT_EQ(f.identity_text(), before);
}

TEST(IdentityFile, TokensAreProtectedAtRestAndReadBackPlain) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("pw")).ok());
    f.manager().add_user_vault({"v1", "Team", "private", "libsql://x", "tok-secret-123"});
    f.manager().set_personal_sync(std::nullopt, std::nullopt);
    ASSERT_TRUE(f.run(f.identity().save_identity()).ok());
    // The raw text is searched, because read_identity_file turns the token back into plain form
    // and would hide a missing protection.
    EXPECT_EQ(f.identity_text().find("tok-secret-123"), std::string::npos);
    auto back = read_identity_file(f.dir());
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->user_vaults.at(0).sync_token, "tok-secret-123");
    // A plain token of an older file is read as it is.
    StoredIdentity plain = *back;
    // Writing the record's JSON directly goes around the protection that saving applies, which
    // puts the plain token into the file.
    quorv::test::write_file(f.dir() / "vault_identity.json", records::to_json_pretty(plain));
    EXPECT_EQ(read_identity_file(f.dir())->user_vaults.at(0).sync_token, "tok-secret-123");
}

// A file that is there but does not read as an identity is named as damaged, with what can be done,
// and stays as it was.
TEST(IdentityFile, AFileThatDoesNotReadIsNamedAsDamaged) {
    // The cases fail at three successive stages: the bytes are not UTF-8 (0xff never occurs in
    // it), the text is not JSON, or a value has the wrong type. In "{ damaged" the brace and the
    // space are columns 1 and 2, so the error points at column 3.
    struct Case {
        std::string text;
        std::string reason;  // the sentence's reason begins with it
    };
    const Case cases[] = {
        {"{\"user_uuid\":\"\xff\"}", "stream did not contain valid UTF-8"},
        {"{ damaged", "key must be a string at line 1 column 3"},
        {"{\"user_uuid\":7}", "invalid type"},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps one damaged file from affecting the next.
        Fixture f;
        const auto file = f.dir() / "vault_identity.json";
        quorv::test::write_file(file, c.text);
        auto read = f.run(f.identity().load_identity());
        ASSERT_FALSE(read.ok()) << c.text;
        const std::string opening = "The identity file " + file.string() + " is damaged (" + c.reason;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the opening.
        EXPECT_EQ(read.message().rfind(opening, 0), 0u) << read.message();
        EXPECT_NE(read.message().find("restore the file from a backup, or import a Quorv backup"),
                  std::string::npos);
        EXPECT_FALSE(f.run(f.identity().unlock_with_password("pw")).ok());
        // Neither loading nor trying to unlock may replace the damaged file, or a later repair
        // would have nothing to work from.
        EXPECT_EQ(quorv::test::read_file(file), c.text);
    }
}

}  // namespace
}  // namespace quorv::identity
