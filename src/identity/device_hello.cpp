/*
 * Turns a signature by the Windows Hello key into the key of a seal, and back into the vault key.
 * Sealing signs fresh random bytes and stores them in the seal; unsealing reads them back and has
 * them signed again through the same hello_sign, so both sides must hash exactly the same
 * challenge bytes. Failures travel as user-facing sentences inside the Result.
 */
#include "identity/device_hello.hpp"

#include <fmt/format.h>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/seal.hpp"
#include "logging/log.hpp"

namespace quorv::identity {

namespace {
constexpr const char* kHelloTarget = "quorv_lib::vault::biometric::hello";
}

std::string hello_status_text(platform::HelloStatus status) {
    using S = platform::HelloStatus;
    switch (status) {
        case S::not_found:
            return "Windows Hello has no key for Quorv";
        case S::user_canceled:
            return "Windows Hello was cancelled";
        case S::user_prefers_password:
            return "Windows Hello was declined";
        case S::security_device_locked:
            return "Windows Hello is locked after too many attempts";
        default:
            return fmt::format("Windows Hello failed (status {})", static_cast<int>(status));
    }
}

Result<crypto::SecretBytes> hello_sign(platform::HelloSigner& signer,
                                       const std::vector<std::uint8_t>& challenge, bool create) {
    // The answer holds one of three things: a ready-made error text, a status, or the signature
    // bytes. The checks below rule out the first two before the signature is taken.
    platform::HelloSignature answer = signer.sign(challenge, create);
    // An existing key is reused, never replaced.
    if (create && std::holds_alternative<platform::HelloStatus>(answer) &&
        std::get<platform::HelloStatus>(answer) == platform::HelloStatus::credential_already_exists)
        answer = signer.sign(challenge, false);
    if (auto* text = std::get_if<std::string>(&answer)) return make_error(*text);
    // A bare success status carries no signature to hash, so it is reported as a missing key
    // instead of falling through to std::get, which would throw on the wrong alternative.
    if (auto* status = std::get_if<platform::HelloStatus>(&answer)) {
        if (*status != platform::HelloStatus::success) return make_error(hello_status_text(*status));
        return make_error(hello_status_text(platform::HelloStatus::not_found));
    }
    auto& signature = std::get<std::vector<std::uint8_t>>(answer);
    // Hashing brings a signature of whatever length to the 32 bytes that both callers view as a
    // fixed-size span.
    const auto digest = crypto::sha256(signature);
    std::fill(signature.begin(), signature.end(), 0);
    return crypto::SecretBytes::copy_of(digest, crypto::MemoryLock::yes);
}

Result<Seal> hello_seal(platform::HelloSigner& signer, const Unlockers& record,
                        std::span<const std::uint8_t> vault_key, std::int64_t now) {
    const std::vector<std::uint8_t> challenge = crypto::random_bytes(32);
    QUORV_TRY(crypto::SecretBytes seal_key, hello_sign(signer, challenge, true));
    QUORV_TRY(Seal seal, make_seal(record, std::span<const std::uint8_t, 32>(seal_key.data(), 32),
                                   kSealWindowsHello, "Windows Hello", vault_key, now));
    // The challenge has to be saved with the seal: without it the same signature cannot be asked
    // for again. Its 32 bytes become 44 characters of base64.
    seal.challenge = crypto::base64_encode(challenge);
    return seal;
}

Result<crypto::SecretBytes> hello_unseal(platform::HelloSigner& signer, const Unlockers& record) {
    const Seal* biometric = nullptr;
    // The first biometric seal in file order decides, whatever its kind: with touch_id before
    // windows_hello, the answer is the Touch ID error and the later seal is not tried.
    for (const Seal& s : record.seals) {
        if (s.kind == kSealWindowsHello || s.kind == kSealTouchId || s.kind == kSealAndroid) {
            biometric = &s;
            break;
        }
    }
    if (!biometric || biometric->kind == kSealAndroid) return make_error("Biometric unlock is not turned on");
    if (biometric->kind == kSealTouchId) return make_error("Touch ID is only on macOS");
    auto challenge = crypto::base64_decode(biometric->challenge);
    if (!challenge) return std::move(challenge).error();
    // Passing false for create keeps an unlock from making a new key, whose signature could not
    // open the existing seal.
    QUORV_TRY(crypto::SecretBytes seal_key, hello_sign(signer, *challenge, false));
    return open_seal(record, std::span<const std::uint8_t, 32>(seal_key.data(), 32), *biometric);
}

bool hello_available(platform::HelloSigner& signer) {
    return signer.available();
}

void remove_platform_key(platform::HelloSigner& signer, Keychain& keychain, const Seal& seal) {
    if (seal.kind == kSealWindowsHello) {
        // A value returned by delete_key is the failure's text; it goes to the debug log and the
        // caller is told nothing, because the seal itself has already been removed.
        if (auto failed = signer.delete_key())
            QLOG_DEBUG(kHelloTarget, "Removing the Windows Hello key: {}", *failed);
    } else if (seal.kind == kSealTouchId) {
        (void)keychain.delete_entry(kTouchIdService, seal.id);
    }
}

}  // namespace quorv::identity
