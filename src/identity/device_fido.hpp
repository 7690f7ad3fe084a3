// Security keys as a device unlock method: the key's hmac-secret output over the unlock file's
// salt, run through HKDF-SHA256, is the seal key of its "fido2" seal. Adding a key takes two
// touches (a new credential, then one assertion for the secret); unlocking takes one (an
// assertion over every enrolled credential; the answering credential picks the seal). The PIN
// comes from the caller, since Linux shows no system dialog. Blocking: run on the blocking pool
// without the vault lock.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "identity/records.hpp"
#include "platform/security_key.hpp"

namespace quorv::identity {

// The relying party every credential is made under, the same in every installation.
inline constexpr std::string_view kRelyingPartyId = "vault.quorv.app";
inline constexpr std::string_view kRelyingPartyName = "Quorv";
// HKDF info of the seal key (19 bytes).
inline constexpr std::string_view kFidoSealLabel = "quorv-fido2-seal-v1";
inline constexpr int kFidoTimeoutMs = 120000;

// {"type":...,"challenge":<43 characters of base64url>,"origin":"https://vault.quorv.app"}.
std::string client_data_json(std::string_view type);
// The user's sentence for a failed request.
std::string security_key_error_text(const platform::DeviceError& error);

// A new credential id (hmac-secret, credProtect "user verification required", not resident,
// user verification required, ES256).
Result<platform::Bytes> fido_make_credential(platform::SecurityKeyDevice& device, std::string_view user_id,
                                             std::string_view label,
                                             const std::vector<platform::Bytes>& exclude,
                                             std::string_view pin);
// The answering credential and its 32-byte hmac-secret output for `salt`.
Result<std::pair<platform::Bytes, crypto::SecretBytes>> fido_get_secret(
    platform::SecurityKeyDevice& device, const std::vector<platform::Bytes>& allow,
    std::span<const std::uint8_t, 32> salt, std::string_view pin);
// The credential ids of the "fido2" seals, in file order; ids that do not decode are skipped.
std::vector<platform::Bytes> fido_credential_ids(const Unlockers& record);
// "The security key salt is damaged" unless it is 32 bytes of base64.
Result<std::array<std::uint8_t, 32>> decode_fido_salt(std::string_view text);
Result<Seal> fido_seal(platform::SecurityKeyDevice& device, const Unlockers& record, std::string_view label,
                       std::span<const std::uint8_t> vault_key, std::string_view pin, std::int64_t now);
Result<crypto::SecretBytes> fido_unseal(platform::SecurityKeyDevice& device, const Unlockers& record,
                                        std::string_view pin);

// ---- SSH security-key signing ------------------------------------------------------------------
struct SkSignature {
    std::vector<std::uint8_t> r;
    std::vector<std::uint8_t> s;
    std::uint32_t counter = 0;
    std::uint8_t flags = 0;
};
inline constexpr int kSkEd25519 = 1;
// Signs with a security-key SSH key (kind 1: Ed25519, else ECDSA); flag bit 0x04 asks for user
// verification. Errors begin with a lower-case letter.
Result<SkSignature> sk_sign(platform::SecurityKeyDevice& device, int key_kind,
                            std::span<const std::uint8_t> client_data,
                            std::span<const std::uint8_t> credential_id, std::string_view rp_id,
                            std::uint8_t flags, std::string_view pin);
Result<SkSignature> parse_sk_assertion(int key_kind, std::span<const std::uint8_t> authenticator_data,
                                       std::span<const std::uint8_t> signature);

}  // namespace quorv::identity
