// Device unlock with the fake authenticator and the fake Windows Hello signer: adding,
// excluding, unlocking, cancelling and removing methods, and the seal encryption's bindings.
#include <gtest/gtest.h>

#include <thread>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/device_fido.hpp"
#include "identity/device_hello.hpp"
#include "identity/device_unlock.hpp"
#include "identity/errors.hpp"
#include "identity/seal.hpp"
#include "identity/unlock_file.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

using test::Fixture;

// Takes vault-level unlock methods through enrolment, unlocking and removal with fakes in place of
// real devices, then tests the seal and SSH signature helpers directly. Vault tests call through
// run and check the returned status, the unlock file on disk and what the fakes recorded. State
// builds up from call to call: enrolment writes a seal, the first device unlock marks the file
// proven and drops the key store copy, and removing the last method puts that copy back. The
// unlock file is loaded afresh for each check, so assertions see what was persisted, not what the
// vault holds in memory.
std::optional<Unlockers> unlock_file(Fixture& f) {
    return load_unlockers(f.dir());
}

// Starts from an identity with the password "pw" and an authenticator with the PIN "1234", which
// tests repeat literally. user_id names both the key store entry and the owner recorded in the
// unlock file.
struct DeviceFixture : Fixture {
    DeviceFixture() {
        authenticator->set_pin("1234");
        user_id = *run(identity().create_identity("pw"));
    }
    std::string user_id;
};

TEST(SecurityKey, AddUnlockExcludeAndRemove) {
    DeviceFixture f;
    // Creation alone puts a copy in the key store. This is the baseline for the later checks that
    // the copy goes away and comes back.
    ASSERT_TRUE(f.keystore->peek("quorv-vault", f.user_id));

    // A label of nothing but spaces counts as no label, so the seal gets the default "Security
    // key".
    Status added = f.run(add_security_key(*f.vault, "  ", "1234"));
    ASSERT_TRUE(added.ok()) << added.message();
    auto record = unlock_file(f);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->seals.size(), 1u);
    EXPECT_EQ(record->seals[0].kind, "fido2");
    EXPECT_EQ(record->seals[0].label, "Security key");
    EXPECT_FALSE(record->seals[0].credential_id.empty());
    EXPECT_EQ(record->user_uuid, f.user_id);
    // The request values: hmac-secret, credProtect "user verification required", not resident.
    auto made = f.authenticator->last_make_credential();
    EXPECT_TRUE(made->hmac_secret);
    EXPECT_EQ(made->cred_protect, platform::CredProtect::uv_required);
    EXPECT_FALSE(made->resident_key);
    EXPECT_TRUE(made->user_verification);
    EXPECT_EQ(made->rp_id, kRelyingPartyId);
    // The credential's user handle is the id's text, byte for byte, not a decoded binary UUID.
    EXPECT_EQ(std::string(made->user_id.begin(), made->user_id.end()), f.user_id);
    EXPECT_TRUE(made->exclude.empty());

    // The same key again is refused through the exclude list; the file stays as it was.
    const std::string before = quorv::test::read_file(f.dir() / "vault_unlock.json");
    Status again = f.run(add_security_key(*f.vault, "Second", "1234"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "This security key is already added");
    // One stored seal gives one exclude entry. It also shows that the refusal came after a request
    // had reached the authenticator, not from an earlier look at the file.
    EXPECT_EQ(f.authenticator->last_make_credential()->exclude.size(), 1u);
    EXPECT_EQ(quorv::test::read_file(f.dir() / "vault_unlock.json"), before);

    // Device unlock on: no automatic unlock, and the first device unlock removes the key store copy.
    f.restart();
    // The unlock file alone holds automatic unlock back: no device unlock has happened yet, so the
    // key store copy has not been removed.
    EXPECT_FALSE(*f.run(f.identity().auto_unlock()));
    auto unlocked = f.run(unlock_with_security_key(*f.vault, "1234"));
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    EXPECT_TRUE(*unlocked);
    EXPECT_TRUE(f.identity().unlocked());
    EXPECT_TRUE(unlock_file(f)->proven);
    EXPECT_FALSE(f.keystore->peek("quorv-vault", f.user_id));
    // The password unlock leaves the key store alone while device unlock is on.
    EXPECT_TRUE(f.run(f.identity().unlock_with_password("pw")).ok());
    EXPECT_FALSE(f.keystore->peek("quorv-vault", f.user_id));

    auto methods = f.run(list_unlock_methods(*f.vault));
    ASSERT_EQ(methods.methods.size(), 1u);
    EXPECT_TRUE(methods.keys_supported);
    EXPECT_TRUE(methods.platform_available);  // the fake signer

    // Removing the last method puts the key store copy back and deletes the file.
    ASSERT_TRUE(f.run(remove_unlock_method(*f.vault, "no-such-id")).ok());
    EXPECT_TRUE(unlock_file(f));
    ASSERT_TRUE(f.run(remove_unlock_method(*f.vault, methods.methods[0].id)).ok());
    EXPECT_FALSE(std::filesystem::exists(f.dir() / "vault_unlock.json"));
    EXPECT_TRUE(f.keystore->peek("quorv-vault", f.user_id));
    f.restart();
    // Automatic unlock after a restart proves that the restored entry holds the working vault key,
    // not merely that an entry exists.
    EXPECT_TRUE(*f.run(f.identity().auto_unlock()));
}

// The key store copy has to be written before the last seal is dropped. In the other order, a
// refused write could leave the identity with neither a device method nor a stored key.
TEST(SecurityKey, RemovingTheLastMethodKeepsItWhenTheKeyStoreRefuses) {
    DeviceFixture f;
    ASSERT_TRUE(f.run(add_security_key(*f.vault, "Key", "1234")).ok());
    const std::string id = unlock_file(f)->seals[0].id;
    // No device unlock has happened, so the copy from creation is still there; the removal writes
    // it again anyway and meets this failure.
    f.keystore->set_write_failure("the collection is locked");
    Status removed = f.run(remove_unlock_method(*f.vault, id));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.message(), "Keychain error: the collection is locked");
    EXPECT_EQ(unlock_file(f)->seals.size(), 1u);
}

TEST(SecurityKey, PinAndCancellation) {
    DeviceFixture f;
    ASSERT_TRUE(f.run(add_security_key(*f.vault, "Key", "1234")).ok());
    f.identity().lock();

    auto wrong = f.run(unlock_with_security_key(*f.vault, "9999"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.message(), "The security key request failed: the PIN is wrong");

    // The fake now blocks inside the request until it is cancelled, so the cancel has to come from
    // a second thread.
    f.authenticator->set_touch(platform::FakeAuthenticator::Touch::wait_for_cancel);
    // Spinning until the request is pending keeps the cancel from arriving before there is
    // anything to cancel, which could leave the main thread blocked.
    std::thread canceller([&] {
        while (!f.authenticator->waiting()) std::this_thread::yield();
        f.authenticator->cancel();
    });
    auto cancelled = f.run(unlock_with_security_key(*f.vault, "1234"));
    // Join before the next ASSERT: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the process.
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.message(), "The security key request was cancelled");
    EXPECT_FALSE(f.identity().unlocked());
}

TEST(SecurityKey, KeyWithoutHmacSecretAndUnknownKey) {
    DeviceFixture f;
    f.authenticator->set_hmac_secret_support(false);
    Status added = f.run(add_security_key(*f.vault, "Key", "1234"));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.message(), "This security key does not support what unlocking needs (hmac-secret)");
    // A refused enrolment must not leave a file behind, because the file's presence would switch
    // off automatic unlock.
    EXPECT_FALSE(unlock_file(f));

    f.authenticator->set_hmac_secret_support(true);
    ASSERT_TRUE(f.run(add_security_key(*f.vault, "Key", "1234")).ok());
    // Another authenticator holds none of the credentials.
    auto other = std::make_shared<platform::FakeAuthenticator>();
    // The second authenticator accepts the same PIN, so the failure below can only come from its
    // missing credentials.
    other->set_pin("1234");
    f.state().services.security_keys = other;
    auto unlocked = f.run(unlock_with_security_key(*f.vault, "1234"));
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.message(), "This key is not one added to Quorv");
}

TEST(SecurityKey, DamagedSaltAndNoKeys) {
    DeviceFixture f;
    Unlockers record = new_unlockers(f.user_id);
    // "AAAA" is valid base64 but decodes to just three bytes, so the salt is refused for its
    // length and not for its encoding.
    record.fido_salt = "AAAA";
    // The only seal is not a security key, yet the first error is about the salt: the salt is
    // checked before a fido2 seal is looked for.
    add_seal(record, Seal{"s", "windows_hello", "Windows Hello", 0, "AAAA", "", "n", "c"});
    ASSERT_TRUE(write_unlockers(f.dir(), record).ok());
    EXPECT_EQ(f.run(unlock_with_security_key(*f.vault, "1234")).message(),
              "The security key salt is damaged");
    // A salt from a fresh record is well formed whoever the record is for. With that check passed,
    // the search for a key is reached and finds none.
    record.fido_salt = new_unlockers("x").fido_salt;
    ASSERT_TRUE(write_unlockers(f.dir(), record).ok());
    EXPECT_EQ(f.run(unlock_with_security_key(*f.vault, "1234")).message(), "No security key has been added");
}

TEST(SecurityKey, EnrolmentNeedsAMasterPassword) {
    Fixture f;
    ASSERT_TRUE(f.run(f.identity().create_identity("")).ok());
    Status added = f.run(add_security_key(*f.vault, "Key", ""));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(
        added.message(),
        "No password is set for this identity. Unlock via system keychain, then set a password in Settings > "
        "Security.");
    // No credential was made, so the password check comes before the authenticator is asked and no
    // orphan is left on the key.
    EXPECT_EQ(f.authenticator->credential_count(), 0u);
}

TEST(WindowsHello, EnableTwiceKeepsOneSealAndOneKey) {
    DeviceFixture f;
    ASSERT_TRUE(f.run(enable_windows_hello(*f.vault)).ok());
    // Enabling again must neither add a second seal nor create a second key; the counts below
    // include both calls.
    ASSERT_TRUE(f.run(enable_windows_hello(*f.vault)).ok());
    ASSERT_TRUE(f.run(add_security_key(*f.vault, "Key", "1234")).ok());
    auto record = unlock_file(f);
    ASSERT_EQ(record->seals.size(), 2u);
    EXPECT_EQ(record->seals[0].kind, "windows_hello");
    EXPECT_EQ(record->seals[0].label, "Windows Hello");
    EXPECT_EQ(crypto::base64_decode(record->seals[0].challenge)->size(), 32u);
    EXPECT_EQ(f.hello->keys_created(), 1);

    f.identity().lock();
    // The forced status applies to one request only, so the next unlock succeeds with the same
    // seal and key.
    f.hello->force_next(platform::HelloStatus::user_canceled);
    EXPECT_EQ(f.run(unlock_with_windows_hello(*f.vault)).message(), "Windows Hello was cancelled");
    auto unlocked = f.run(unlock_with_windows_hello(*f.vault));
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    EXPECT_TRUE(f.identity().unlocked());

    // Removing the method deletes the key; a later unlock cannot create one.
    ASSERT_TRUE(f.run(remove_unlock_method(*f.vault, record->seals[0].id)).ok());
    EXPECT_FALSE(f.hello->has_key());
    ASSERT_TRUE(f.run(enable_windows_hello(*f.vault)).ok());
    // Deletes the key behind the vault's back while its seal stays in the file, so the unlock
    // finds a seal but no key to sign with.
    ASSERT_TRUE(f.hello->delete_key() == std::nullopt);
    EXPECT_EQ(f.run(unlock_with_windows_hello(*f.vault)).message(), "Windows Hello has no key for Quorv");
    EXPECT_FALSE(f.hello->has_key());
}

TEST(WindowsHello, FirstBiometricSealDecides) {
    platform::FakeHelloSigner signer;
    Unlockers record = new_unlockers("u");
    EXPECT_EQ(hello_unseal(signer, record).message(), "Biometric unlock is not turned on");
    // A security key seal is not biometric, so the answer is the same as for an empty record.
    add_seal(record, Seal{"k", "fido2", "Key", 0, "", "AAAA", "n", "c"});
    EXPECT_EQ(hello_unseal(signer, record).message(), "Biometric unlock is not turned on");
    // Order matters here: the Touch ID seal comes before the Windows Hello one, so its error wins
    // although a usable kind follows.
    record.seals.push_back(Seal{"t", "touch_id", "Touch ID", 0, "", "", "n", "c"});
    record.seals.push_back(Seal{"h", "windows_hello", "Windows Hello", 0, "AAAA", "", "n", "c"});
    EXPECT_EQ(hello_unseal(signer, record).message(), "Touch ID is only on macOS");
    // Index 1 is the Touch ID seal. Erasing it leaves the fido2 seal and then Windows Hello, whose
    // challenge is now at the back.
    record.seals.erase(record.seals.begin() + 1);
    record.seals.back().challenge = "not base64";
    EXPECT_FALSE(hello_unseal(signer, record).ok());
    EXPECT_EQ(signer.keys_created(), 0);  // no dialog before the challenge decodes
    // A status without a text of its own is reported by number, as 9 is here.
    for (auto [status, text] : std::vector<std::pair<platform::HelloStatus, std::string>>{
             {platform::HelloStatus::not_found, "Windows Hello has no key for Quorv"},
             {platform::HelloStatus::user_prefers_password, "Windows Hello was declined"},
             {platform::HelloStatus::security_device_locked,
              "Windows Hello is locked after too many attempts"},
             {static_cast<platform::HelloStatus>(9), "Windows Hello failed (status 9)"}})
        EXPECT_EQ(hello_status_text(status), text);
}

TEST(WindowsHello, UnavailableOnThisSystem) {
    DeviceFixture f;
    // Replaces the fake with the platform's own signer, which reports itself unavailable where
    // this test runs.
    f.state().services.hello = platform::system_hello();
    EXPECT_EQ(f.run(enable_windows_hello(*f.vault)).message(), platform::kHelloUnavailable);
    EXPECT_FALSE(f.run(list_unlock_methods(*f.vault)).platform_available);
    EXPECT_FALSE(unlock_file(f));
}

TEST(Seals, OpenOnlyUnderTheirKindIdentityAndKey) {
    Unlockers record = new_unlockers("user-a");
    const auto key = crypto::random_bytes(32);
    const auto vault_key = crypto::random_bytes(32);
    // The fixed-size span takes its length on trust, so the vector behind it must hold at least 32
    // bytes.
    auto seal =
        make_seal(record, std::span<const std::uint8_t, 32>(key.data(), 32), "fido2", "K", vault_key, 5);
    ASSERT_TRUE(seal.ok());
    auto opened = open_seal(record, std::span<const std::uint8_t, 32>(key.data(), 32), *seal);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(std::equal(vault_key.begin(), vault_key.end(), opened->data()));

    // Each variant changes one input and leaves the ciphertext alone: the kind, the identity or
    // the key. All three fail with the same message, so kind and identity are bound into the
    // encryption and the caller cannot tell which one differed.
    Seal edited = *seal;
    edited.kind = "windows_hello";
    Unlockers other = record;
    other.user_uuid = "user-b";
    const auto wrong_key = crypto::random_bytes(32);
    EXPECT_EQ(open_seal(record, std::span<const std::uint8_t, 32>(key.data(), 32), edited).message(),
              "The key did not open the vault key");
    EXPECT_EQ(open_seal(other, std::span<const std::uint8_t, 32>(key.data(), 32), *seal).message(),
              "The key did not open the vault key");
    EXPECT_EQ(open_seal(record, std::span<const std::uint8_t, 32>(wrong_key.data(), 32), *seal).message(),
              "The key did not open the vault key");
    Seal bad_nonce = *seal;
    // 23 bytes encode as valid base64 but have the wrong length for a nonce, which is reported as
    // damage and not as a key that failed to open the seal.
    bad_nonce.nonce = crypto::base64_encode(crypto::random_bytes(23));
    EXPECT_EQ(open_seal(record, std::span<const std::uint8_t, 32>(key.data(), 32), bad_nonce).message(),
              "A seal is damaged");
}

TEST(SshSigning, ParsesAssertions) {
    // Authenticator data starts with a 32-byte hash, one flags byte at index 32 and a four-byte
    // big-endian counter at 33 to 36. That makes 37 bytes the minimum, and a 7 in the last byte
    // reads as counter 7.
    std::vector<std::uint8_t> auth(37, 0);
    auth[32] = 0x05;
    auth[36] = 7;
    EXPECT_EQ(parse_sk_assertion(1, std::span(auth).first(36), std::vector<std::uint8_t>(64)).message(),
              "authenticator data too short");
    EXPECT_EQ(parse_sk_assertion(1, auth, std::vector<std::uint8_t>(63)).message(), "bad length 63");
    auto ed = parse_sk_assertion(1, auth, std::vector<std::uint8_t>(64, 1));
    EXPECT_EQ(ed->counter, 7u);
    EXPECT_EQ(ed->flags, 0x05);
    // SEQUENCE { INTEGER 00 + 32 bytes, INTEGER 01 }
    std::vector<std::uint8_t> der = {0x30, 38, 0x02, 33, 0x00};
    der.insert(der.end(), 32, 0x80);
    der.insert(der.end(), {0x02, 1, 0x01});
    auto ec = parse_sk_assertion(2, auth, der);
    ASSERT_TRUE(ec.ok()) << ec.message();
    EXPECT_EQ(ec->r.size(), 32u);
    EXPECT_EQ(ec->s, std::vector<std::uint8_t>{1});
    // The last three bytes are tag, length and value of the second INTEGER, so this index hits its
    // tag.
    der[der.size() - 3] = 0x04;  // second element not an INTEGER
    EXPECT_EQ(parse_sk_assertion(2, auth, der).message(), "bad ECDSA signature");
    // The outer length of 6 is right, but the first INTEGER claims 9 bytes where only 4 remain.
    // Inner lengths have to be checked against what is left.
    std::vector<std::uint8_t> too_long = {0x30, 6, 0x02, 9, 1, 0x02, 1, 1};
    EXPECT_EQ(parse_sk_assertion(2, auth, too_long).message(), "bad ECDSA signature");
}

TEST(SshSigning, SignsWithTheFakeKeyAndAsksVerificationOnlyWhenFlagged) {
    platform::FakeAuthenticator key;
    platform::MakeCredentialRequest make;
    make.rp_id = "ssh:";
    auto ecdsa = key.make_credential(make);
    make.algorithm = platform::CoseAlgorithm::eddsa;
    auto ed25519 = key.make_credential(make);
    ASSERT_TRUE(ecdsa.ok());
    ASSERT_TRUE(ed25519.ok());
    // An uncompressed P-256 point is one prefix byte plus two 32-byte coordinates, 65 in all; an
    // Ed25519 key is 32 bytes.
    EXPECT_EQ(key.public_key(*ecdsa.value)->size(), 65u);
    EXPECT_EQ(key.public_key(*ed25519.value)->size(), 32u);
    const std::vector<std::uint8_t> data = {1, 2, 3};
    auto signed_ = sk_sign(key, 2, data, *ecdsa.value, "ssh:", 0x01, "");
    ASSERT_TRUE(signed_.ok()) << signed_.message();
    EXPECT_FALSE(signed_->r.empty());
    EXPECT_FALSE(signed_->s.empty());
    EXPECT_FALSE(key.last_assertion()->user_verification);
    // 0x05 is 0x01, user presence, plus 0x04, user verification. Only the second bit makes the
    // request ask for verification.
    auto ed = sk_sign(key, 1, data, *ed25519.value, "ssh:", 0x05, "");
    ASSERT_TRUE(ed.ok()) << ed.message();
    // An Ed25519 signature is not split: all 64 bytes go in r and s stays empty.
    EXPECT_EQ(ed->r.size(), 64u);
    EXPECT_TRUE(ed->s.empty());
    EXPECT_TRUE(key.last_assertion()->user_verification);
    // An ECDSA credential read as Ed25519: its DER signature is not 64 bytes.
    EXPECT_TRUE(sk_sign(key, 1, data, *ecdsa.value, "ssh:", 0x01, "").message().starts_with("bad length"));
    EXPECT_EQ(sk_sign(key, 1, data, std::vector<std::uint8_t>(32, 0), "ssh:", 0x01, "").message(),
              "this security key does not hold the key");
}

TEST(SshSigning, APinRequestIsToldApartFromOtherFailures) {
    platform::FakeAuthenticator key;
    platform::MakeCredentialRequest make;
    make.rp_id = "ssh:";
    auto credential = key.make_credential(make);
    ASSERT_TRUE(credential.ok());
    // The PIN is set after the credential is made, because the make request above carries none.
    key.set_pin("1234");
    const std::vector<std::uint8_t> data = {1, 2, 3};
    // A missing PIN and a wrong one give the same code, so a caller can answer both by asking for
    // the PIN. The flags ask for presence only, yet the PIN is still required.
    for (const char* pin : {"", "9999"}) {
        auto refused = sk_sign(key, 2, data, *credential.value, "ssh:", 0x01, pin);
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(errors::is(refused.error(), errors::IdentityCode::sk_pin_required)) << pin;
    }
    EXPECT_TRUE(sk_sign(key, 2, data, *credential.value, "ssh:", 0x01, "1234").ok());
    key.set_plugged_in(false);
    auto absent = sk_sign(key, 2, data, *credential.value, "ssh:", 0x01, "1234");
    // An unplugged key must not look like a PIN problem, or the caller would prompt for a PIN that
    // cannot help.
    EXPECT_FALSE(errors::is(absent.error(), errors::IdentityCode::sk_pin_required));
}

}  // namespace
}  // namespace quorv::identity
