// Master keys for members: a vault created by one identity is opened by another only once a
// member row wraps the master key under the key the two agree on.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/x25519.hpp"
#include "support.hpp"
#include "vault/envelope.hpp"
#include "vault/internals.hpp"

namespace quorv::vault::testing {
namespace {

// Both tests set up their states by writing to a vault's .db file through a separate SQLite
// connection, then check the outcome through a VaultManager and the captured log.
class MemberTest : public VaultTest {};

TEST_F(MemberTest, AMemberUnlocksThroughTheInvitersKeyAndOthersAreRefused) {
    const std::string vault = make_vault("Team");
    ASSERT_TRUE(
        run(manager->put_secret(vault, "s", "S", SecretCategory::Kind::note, bytes_of("shared text"))).ok());
    // Copied out of the owner's open vault so that the test can wrap the same key for the guest
    // below.
    const crypto::Shielded master = [&] {
        const auto bytes = VaultInternals::open_vault(*manager, vault)->master_key->copy_out();
        return crypto::Shielded::from_key_bytes(bytes.span());
    }();

    // A second identity on the same machine.
    IdentityMaterial other = IdentityMaterial::random();
    VaultManager guest(home.data_dir(), clock);
    other.unlock(guest);
    // Opening the databases needs no membership; only unwrapping the master key is refused.
    ASSERT_TRUE(run(guest.open_vault_databases(vault)).ok());
    auto refused = run(guest.unwrap_master_dek(vault));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Access denied: You are not a member of this vault: " + vault);
    EXPECT_EQ(LogCapture::get().count({"ERROR", "User " + other.user_uuid + " not found in vault_members"}),
              1u);

    // The owner invites the guest: X25519(owner secret, guest public) -> HKDF -> wrap.
    const auto guest_public = crypto::x25519_public_key(other.secret);
    const auto owner_public = crypto::x25519_public_key(identity.secret);
    // X25519 gives both sides the same secret, so the guest can recompute it from its own secret
    // and the owner's public key stored in its member row.
    auto shared = crypto::x25519_shared_secret(identity.secret, guest_public);
    // The label and the 32-byte length are part of the derivation: with either one changed, the
    // guest would derive another key and could not unwrap the row.
    auto member_key = crypto::hkdf_sha256(shared->span(), {}, std::string_view("vault-member-dek"), 32);
    auto wrapped = wrap_dek(crypto::Shielded::from_key_bytes(member_key->span()), master);
    ASSERT_TRUE(wrapped.ok());
    {
        SQLite::Database db((vaults_dir() / (vault + ".db")).string(), SQLite::OPEN_READWRITE);
        // Bind indexes count only the question marks: 1 is the guest's user id, 2 the wrapped key
        // and 3, in the last column, the owner's public key.
        SQLite::Statement insert(db, "INSERT INTO vault_members VALUES (?, x'00', ?, 'member', 0, ?)");
        insert.bind(1, other.user_uuid);
        insert.bind(2, wrapped_dek_json(*wrapped));
        insert.bind(3, crypto::base64_encode(owner_public));
        insert.exec();
    }
    // The same guest object repeats the refused call without reopening the vault, so an earlier
    // refusal must not stick.
    ASSERT_TRUE(run(guest.unwrap_master_dek(vault)).ok());
    auto payload = run(guest.read_secret(vault, "s"));
    ASSERT_TRUE(payload.ok()) << payload.message();
    EXPECT_EQ(payload->view(), "shared text");
    EXPECT_EQ(LogCapture::get().count({"Successfully unlocked vault " + vault + " as member"}), 1u);
}

TEST_F(MemberTest, UnlockingAgainVisitsEveryOpenVaultAndReportsFailures) {
    const std::string a = make_vault("A"), b = make_vault("B");
    {  // spoil B's owner copy
        SQLite::Database db((vaults_dir() / (b + ".db")).string(), SQLite::OPEN_READWRITE);
        // An empty array is valid JSON but holds no wrapped key, so B fails with a serialization
        // error.
        db.exec("UPDATE vault_header SET wrapped_master_dek = '[]'");
    }
    manager = restart();
    ASSERT_TRUE(run(manager->open_vault_databases(a)).ok());
    ASSERT_TRUE(run(manager->open_vault_databases(b)).ok());
    LogCapture::get().clear();
    // B's failure shows up only in the log and must not keep A from being unlocked.
    run(manager->unlock_open_vaults());
    EXPECT_TRUE(manager->is_vault_unlocked(a));
    EXPECT_FALSE(manager->is_vault_unlocked(b));
    EXPECT_EQ(
        LogCapture::get().count({"ERROR", "Could not unlock vault " + b + " again: Serialization error: "}),
        1u);
    manager->lock();
    // Cleared after lock(), because the last check accepts no log line at all.
    LogCapture::get().clear();
    run(manager->unlock_open_vaults());  // locked: nothing happens
    EXPECT_TRUE(LogCapture::get().lines().empty());
}

}  // namespace
}  // namespace quorv::vault::testing
