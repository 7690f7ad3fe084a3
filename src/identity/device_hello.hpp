// Windows Hello as a device unlock method: a "windows_hello" seal is opened with the SHA-256 of
// the Hello key's signature over the challenge kept in the seal (the key signs deterministically).
// On this system the signer reports Hello unavailable; the logic runs with any signer. Blocking:
// the commands run these on the blocking pool without the vault lock.
#pragma once

#include <string>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "identity/keychain.hpp"
#include "identity/records.hpp"
#include "platform/hello.hpp"

namespace quorv::identity {

std::string hello_status_text(platform::HelloStatus status);
// The 32-byte seal key for `challenge`; with `create` the key is made when it does not exist.
Result<crypto::SecretBytes> hello_sign(platform::HelloSigner& signer,
                                       const std::vector<std::uint8_t>& challenge, bool create);
// A new "windows_hello" seal of `vault_key` over a fresh challenge.
Result<Seal> hello_seal(platform::HelloSigner& signer, const Unlockers& record,
                        std::span<const std::uint8_t> vault_key, std::int64_t now);
// The vault key from the first biometric seal of the record.
Result<crypto::SecretBytes> hello_unseal(platform::HelloSigner& signer, const Unlockers& record);
bool hello_available(platform::HelloSigner& signer);
// The platform clean-up after a seal was removed: deletes the Hello key for "windows_hello",
// the Touch ID entry for "touch_id"; failures are only logged.
void remove_platform_key(platform::HelloSigner& signer, Keychain& keychain, const Seal& seal);

}  // namespace quorv::identity
