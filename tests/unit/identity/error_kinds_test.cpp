// The identity's errors carry a kind beside their sentence; a missing keychain is told by its kind.
#include <gtest/gtest.h>

#include "identity/errors.hpp"

namespace quorv::identity {
namespace {

using errors::IdentityCode;

// The general code is coarser than the identity code: kdf and key_derivation_failed share
// Errc::crypto, keychain and no_keychain share Errc::unavailable, and the two missing-thing errors
// share Errc::not_found. Only the identity code separates the members of such a pair.
TEST(IdentityErrorKinds, EachMakerGivesItsKindAndItsExactSentence) {
    // A row holds the finished sentence with the maker's argument already placed in it, so
    // kdf("weak") must read "KDF error: weak".
    struct Case {
        Error error;
        Errc general;
        IdentityCode code;
        std::string sentence;
    };
    const Case cases[] = {
        {errors::identity_exists(), Errc::exists, IdentityCode::identity_exists, "Identity already exists"},
        {errors::kdf("weak"), Errc::crypto, IdentityCode::kdf, "KDF error: weak"},
        {errors::key_derivation_failed(), Errc::crypto, IdentityCode::key_derivation_failed,
         "Key derivation failed"},
        {errors::keychain("denied"), Errc::unavailable, IdentityCode::keychain, "Keychain error: denied"},
        {errors::no_keychain("no bus"), Errc::unavailable, IdentityCode::no_keychain,
         "No OS keychain available (no bus). On Linux this usually means no Secret Service provider is "
         "running - start gnome-keyring-daemon or kwallet, or unlock the vault with your password instead."},
        {errors::keychain_key_missing(), Errc::not_found, IdentityCode::keychain_key_missing,
         "Keychain key missing - your data exists but the encryption key was lost from the OS keychain. Use "
         "'Import Identity' to restore from backup."},
        {errors::no_password_set(), Errc::not_found, IdentityCode::no_password_set,
         "No password is set for this identity. Unlock via system keychain, then set a password in Settings "
         "> "
         "Security."},
    };
    for (const auto& c : cases) {
        // The whole string is compared, so any rewording of a sentence has to be repeated in the
        // table.
        EXPECT_EQ(c.error.message, c.sentence);
        EXPECT_TRUE(c.error.is(c.general)) << c.sentence;
        EXPECT_TRUE(errors::is(c.error, c.code)) << c.sentence;
        EXPECT_EQ(c.error.kind.domain, errors::kIdentityDomain) << c.sentence;
    }
}

// keychain("denied") has the same general code as no_keychain but must answer false, so
// is_keychain_gone cannot be decided from Errc::unavailable alone.
TEST(IdentityErrorKinds, OnlyTheKeychainsOwnErrorsSayItIsGone) {
    EXPECT_TRUE(errors::is_keychain_gone(errors::no_keychain("no bus")));
    EXPECT_TRUE(errors::is_keychain_gone(errors::keychain_key_missing()));
    EXPECT_FALSE(errors::is_keychain_gone(errors::keychain("denied")));
    // The same sentences with another kind (a message passed on from elsewhere) are not the keychain's.
    for (const Error& look_alike : {make_error(errors::keychain_key_missing().message),
                                    make_error(errors::no_keychain("no bus").message),
                                    errors::keychain("No OS keychain available (x)")}) {
        // The third look-alike even has the identity domain and begins with the no_keychain
        // wording. A test on the text would answer true for it; only its code, keychain, makes the
        // answer false.
        EXPECT_FALSE(errors::is_keychain_gone(look_alike)) << look_alike.message;
    }
}

}  // namespace
}  // namespace quorv::identity
