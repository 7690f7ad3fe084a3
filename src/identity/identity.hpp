// The vault identity and unlock module. One header per piece:
//   records.hpp          StoredIdentity, Unlockers, Seal, UnlockMethod
//   keys.hpp             master-password key, identity key encryption, vault KEK
//   empty_password_key.hpp  the empty password's key, kept for its salt, derived ahead at start
//   identity_file.hpp    "vault_identity.json" on disk;  token_guard.hpp  access tokens at rest
//   keychain.hpp         the OS key store copy of the vault key, saved SSH passphrases
//   unlock_file.hpp      "vault_unlock.json";  seal.hpp  seal encryption
//   device_hello.hpp     Windows Hello seals;  device_fido.hpp  security-key seals, SSH signing
//   vault_identity.hpp   the operations on the vault manager (create, unlock, lock, reset, ...)
//   device_unlock.hpp    the device unlock commands' bodies
//   vault_state.hpp      what the application state keeps behind the vault lock
#pragma once

#include "identity/device_unlock.hpp"
#include "identity/vault_identity.hpp"
#include "identity/vault_state.hpp"
