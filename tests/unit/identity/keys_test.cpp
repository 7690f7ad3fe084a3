// The master-password key, the identity key encryption and the KEK: known answers computed with
// independent tools (the argon2 command-line tool, OpenSSL's HKDF) and the opening checks.
#include <gtest/gtest.h>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/keys.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

// The span points into the caller's characters and copies nothing, so the text must outlive it.
// The string literal passed below does.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The temporary from copy_out lives until the end of the full expression, which keeps its span
// valid while hex_encode reads it.
std::string hex_of(const crypto::Shielded& key) {
    return crypto::hex_encode(key.copy_out().span());
}

// No parameters are passed, so the known answer also pins the defaults of derive_password_key. The
// tool's -m 16 means 2^16 KiB, or 65536 KiB of memory. Changing any default gives another key and
// fails here.
TEST(IdentityKeys, PasswordKeyMatchesTheArgon2Tool) {
    // echo -n "correct horse" | argon2 0123456789abcdef0123456789abcdef -id -t 3 -m 16 -p 4 -l 32 -r
    auto key = derive_password_key("correct horse", bytes("0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(key.ok()) << key.message();
    EXPECT_EQ(hex_of(*key), "e1b443fafbe383d9053bc754cdba0abf862f5179e6221e66fdce5c7ff3d086ad");
}

TEST(IdentityKeys, KekMatchesOpenSslHkdf) {
    // openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:00..1f -kdfopt hexsalt:20..51
    //   -kdfopt info:quorv-vault-kek HKDF
    auto secret = crypto::hex_decode("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0");
    // The salt's digits count in decimal style: 29 is followed by 30, not 2a. That makes 10 + 10 +
    // 10 + 2 = 32 bytes, the same length as the secret.
    auto salt = crypto::hex_decode("2021222324252627282930313233343536373839404142434445464748495051");
    auto kek = derive_vault_kek(*secret, *salt);
    ASSERT_TRUE(kek.ok());
    EXPECT_EQ(hex_of(*kek), "72fd12eb2e278df7cc8ff3e45a6f61cb0d644ed411ce799e540216ca29c9bdfa");
    // The label is 15 characters without a terminating zero. Counting a zero into the HKDF info
    // would give a different key.
    EXPECT_EQ(kKekLabel.size(), 15u);
}

// A stored identity sealed under `password` with the test's cheap parameters.
StoredIdentity sealed_identity(std::string_view password, std::span<const std::uint8_t> secret) {
    // Opening insists on a 32-byte salt, as the salt16 case below shows. The cheap parameters used
    // here must also be given to open_stored_key, or it derives a different key and decryption
    // fails.
    const auto salt = crypto::random_bytes(32);
    auto key = derive_password_key(password, salt, test::fast_kdf());
    auto pair = encrypt_identity_key(*key, secret);
    // The public key is left empty, and the identity still opens, so open_stored_key does not
    // depend on that field.
    return StoredIdentity{"u", crypto::base64_encode(salt), pair->encrypted_key, pair->nonce, "", {}, {}, {},
                          {}};
}

// Passwords count byte for byte. " pass " is not trimmed, because "pass" is refused for it, and
// the empty password is a real password with its own derived key.
TEST(IdentityKeys, OpensOnlyWithTheExactPasswordIncludingEmptyAndSpaces) {
    const auto secret = crypto::random_bytes(32);
    for (std::string_view password : {"", " pass ", "pässwörd"}) {
        StoredIdentity id = sealed_identity(password, secret);
        auto opened = open_stored_key(id, password, test::fast_kdf());
        ASSERT_TRUE(opened.ok()) << opened.message();
        EXPECT_TRUE(std::equal(secret.begin(), secret.end(), opened->secret_key.data()));
        EXPECT_EQ(check_master_password(id, password, test::fast_kdf()), true);
        auto wrong = open_stored_key(id, "pass", test::fast_kdf());
        ASSERT_FALSE(wrong.ok());
        // An authenticated cipher cannot tell a wrong key from damaged data, so a wrong password
        // is reported with the general cipher failure.
        EXPECT_EQ(wrong.message(), "Decryption error: " + std::string(crypto::kCipherFailure));
    }
}

// Key and secret are the same in both calls, so only a fresh nonce can make the results differ.
// Repeating a nonce under one key would undo the cipher's protection.
TEST(IdentityKeys, TwoEncryptionsDiffer) {
    const auto secret = crypto::random_bytes(32);
    auto key = derive_password_key("p", crypto::random_bytes(32), test::fast_kdf());
    auto a = encrypt_identity_key(*key, secret);
    auto b = encrypt_identity_key(*key, secret);
    EXPECT_NE(a->nonce, b->nonce);
    EXPECT_NE(a->encrypted_key, b->encrypted_key);
}

struct OpeningCase {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, which is why the key33 case
    // spells out the password "pw" again.
    void (*damage)(StoredIdentity&);
    const char* error;
    bool check;  // what check_master_password answers for the right password
};

class IdentityOpening : public ::testing::TestWithParam<OpeningCase> {};

// Each case damages one thing in an identity that would otherwise open. For saltNoFill, 32 bytes
// make 44 base64 characters ending in one fill character; dropping it leaves 43, which the decoder
// refuses. The expected error is a prefix, because the decoder adds its own detail.
TEST_P(IdentityOpening, ChecksInOrderWithTheirSentences) {
    const auto secret = crypto::random_bytes(32);
    StoredIdentity id = sealed_identity("pw", secret);
    GetParam().damage(id);
    auto opened = open_stored_key(id, "pw", test::fast_kdf());
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.message().starts_with(GetParam().error)) << opened.message();
    // check_master_password answers whether the sealed key decrypts, not whether the result is
    // usable, so key33 gives true here although open_stored_key refuses it.
    EXPECT_EQ(check_master_password(id, "pw", test::fast_kdf()), GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityOpening,
    ::testing::Values(
        OpeningCase{"nonce23",
                    [](StoredIdentity& i) { i.nonce = crypto::base64_encode(crypto::random_bytes(23)); },
                    "Invalid nonce length: expected 24, got 23", false},
        OpeningCase{"salt16",
                    [](StoredIdentity& i) { i.salt = crypto::base64_encode(crypto::random_bytes(16)); },
                    "Invalid key length: expected 32, got 16", false},
        OpeningCase{"saltNoFill", [](StoredIdentity& i) { i.salt.pop_back(); },
                    "Serialization error: ", false},
        OpeningCase{
            "noSealedKey", [](StoredIdentity& i) { i.encrypted_key.clear(); },
            "No password is set for this identity. Unlock via system keychain, then set a password in "
            "Settings > Security.",
            false},
        OpeningCase{"key33",
                    [](StoredIdentity& i) {
                        // Sealing 33 bytes under the right password and the stored salt lets
                        // decryption succeed, so that only the length check after it can fail.
                        auto salt = crypto::base64_decode(i.salt);
                        auto key = derive_password_key("pw", *salt, test::fast_kdf());
                        auto pair = encrypt_identity_key(*key, crypto::random_bytes(33));
                        i.encrypted_key = pair->encrypted_key;
                        // The nonce has to be replaced together with the sealed key, since a
                        // ciphertext opens only with the nonce it was made with.
                        i.nonce = pair->nonce;
                    },
                    "Invalid key length: expected 32, got 33", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorv::identity
