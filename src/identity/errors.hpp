// The identity and unlock sentences that the vault store's error set does not already hold.
// Like the store's, each maker returns a quorv::Error carrying the exact text the user sees.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "vault/errors.hpp"

namespace quorv::identity::errors {

using namespace vault::errors;

// The identity's own codes, beside the store's.
inline constexpr std::string_view kIdentityDomain = "identity";
enum class IdentityCode : int {
    identity_exists = 1,
    kdf,
    key_derivation_failed,
    keychain,
    no_keychain,
    keychain_key_missing,
    no_password_set,
    sk_pin_required,  // a security key wants its PIN (none or a wrong one was given)
};

inline bool is(const Error& error, IdentityCode code) {
    return error.is(kIdentityDomain, code);
}

Error identity_exists();                     // "Identity already exists"
Error kdf(std::string_view detail);          // "KDF error: {}"
Error key_derivation_failed();               // "Key derivation failed"
Error keychain(std::string_view detail);     // "Keychain error: {}"
Error no_keychain(std::string_view detail);  // "No OS keychain available ({}). On Linux ..."
Error keychain_key_missing();                // "Keychain key missing - ..."
Error no_password_set();                     // "No password is set for this identity. ..."
bool is_keychain_gone(const Error& error);   // the no-keychain or the missing-key error

}  // namespace quorv::identity::errors
