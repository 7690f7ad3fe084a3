/*
 * Builds the identity errors, pairing a general class with an identity code and the sentence shown
 * to the user. Callers can tell errors apart by code, so the wording can vary with the detail
 * passed in.
 */
#include "identity/errors.hpp"

#include <string>

namespace quorv::identity::errors {

namespace {
// The code is stored as a plain integer beside the identity domain, which says whose numbering it
// belongs to.
ErrorKind kind(Errc general, IdentityCode code) {
    return ErrorKind{general, kIdentityDomain, static_cast<int>(code)};
}

// Ends in an open bracket that no_keychain closes: the detail "no bus" gives "No OS keychain
// available (no bus). On Linux...".
constexpr std::string_view kNoKeychainHead = "No OS keychain available (";
constexpr std::string_view kKeyMissing =
    "Keychain key missing - your data exists but the encryption key was lost from the OS keychain. Use "
    "'Import Identity' to restore from backup.";
}  // namespace

Error identity_exists() {
    return make_error(kind(Errc::exists, IdentityCode::identity_exists), "Identity already exists");
}
Error kdf(std::string_view detail) {
    return make_error(kind(Errc::crypto, IdentityCode::kdf), "KDF error: " + std::string(detail));
}
Error key_derivation_failed() {
    return make_error(kind(Errc::crypto, IdentityCode::key_derivation_failed), "Key derivation failed");
}
Error keychain(std::string_view detail) {
    return make_error(kind(Errc::unavailable, IdentityCode::keychain),
                      "Keychain error: " + std::string(detail));
}

Error no_keychain(std::string_view detail) {
    return make_error(kind(Errc::unavailable, IdentityCode::no_keychain),
                      std::string(kNoKeychainHead) + std::string(detail) +
                          "). On Linux this usually means no Secret Service provider is running - start "
                          "gnome-keyring-daemon or kwallet, or unlock the vault with your password instead.");
}

Error keychain_key_missing() {
    return make_error(kind(Errc::not_found, IdentityCode::keychain_key_missing), std::string(kKeyMissing));
}

Error no_password_set() {
    return make_error(
        kind(Errc::not_found, IdentityCode::no_password_set),
        "No password is set for this identity. Unlock via system keychain, then set a password in Settings > "
        "Security.");
}

// True for a lost key or an absent keychain. The general keychain error gives false, although it
// shares the unavailable class with no_keychain, so the test must go by identity code.
bool is_keychain_gone(const Error& error) {
    return is(error, IdentityCode::keychain_key_missing) || is(error, IdentityCode::no_keychain);
}

}  // namespace quorv::identity::errors
