#include "identity/device_fido.hpp"

#include <fmt/format.h>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "identity/errors.hpp"
#include "identity/seal.hpp"

namespace quorv::identity {

namespace {

using platform::Bytes;
using platform::DeviceError;

std::string base64url_nofill(std::span<const std::uint8_t> bytes) {
    std::string text = crypto::base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::array<std::uint8_t, 32> client_data_hash(std::string_view type) {
    const std::string json = client_data_json(type);
    return crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

// The salt the key receives: the platform turns the caller's value into the key's salt as
// WebAuthn's PRF extension does, SHA-256("WebAuthn PRF" 0x00 value). Doing the same here gives the
// same hmac-secret output as the platform route, so seals open by either route.
std::array<std::uint8_t, 32> prf_salt(std::span<const std::uint8_t, 32> value) {
    static constexpr char kPrefix[] = "WebAuthn PRF";
    std::vector<std::uint8_t> input(kPrefix, kPrefix + sizeof kPrefix);  // includes the NUL separator
    input.insert(input.end(), value.begin(), value.end());
    return crypto::sha256(input);
}

Result<crypto::SecretBytes> seal_key_of(const crypto::SecretBytes& output) {
    auto key = crypto::hkdf_sha256(output.span(), {}, kFidoSealLabel, 32);
    if (!key) return make_error("Key derivation failed");
    return std::move(*key);
}

std::string device_detail(const DeviceError& error) {
    using K = DeviceError::Kind;
    switch (error.kind) {
        case K::no_device:
            return "no security key is plugged in";
        case K::pin_required:
            return "the security key needs its PIN";
        case K::pin_invalid:
            return "the PIN is wrong";
        case K::pin_blocked:
            return "the security key is locked after too many wrong PINs";
        default:
            return error.detail;
    }
}

}  // namespace

std::string client_data_json(std::string_view type) {
    const std::vector<std::uint8_t> challenge = crypto::random_bytes(32);
    return fmt::format(R"({{"type":"{}","challenge":"{}","origin":"https://{}"}})", type,
                       base64url_nofill(challenge), kRelyingPartyId);
}

std::string security_key_error_text(const DeviceError& error) {
    using K = DeviceError::Kind;
    switch (error.kind) {
        case K::cancelled:
            return "The security key request was cancelled";
        case K::excluded:
            return "This security key is already added";
        case K::no_credentials:
            return "This key is not one added to Quorv";
        case K::unsupported:
            return "This security key does not support what unlocking needs (hmac-secret)";
        default:
            return "The security key request failed: " + device_detail(error);
    }
}

Result<Bytes> fido_make_credential(platform::SecurityKeyDevice& device, std::string_view user_id,
                                   std::string_view label, const std::vector<Bytes>& exclude,
                                   std::string_view pin) {
    platform::MakeCredentialRequest request;
    request.rp_id = std::string(kRelyingPartyId);
    request.rp_name = std::string(kRelyingPartyName);
    request.user_id.assign(user_id.begin(), user_id.end());
    request.user_name = std::string(label);
    request.user_display_name = std::string(label);
    request.client_data_hash = client_data_hash("webauthn.create");
    request.exclude = exclude;
    request.hmac_secret = true;
    request.cred_protect = platform::CredProtect::uv_required;
    request.resident_key = false;
    request.user_verification = true;
    request.pin = std::string(pin);
    request.timeout_ms = kFidoTimeoutMs;
    auto made = device.make_credential(request);
    if (!made.ok()) return make_error(security_key_error_text(*made.error));
    return std::move(*made.value);
}

Result<std::pair<Bytes, crypto::SecretBytes>> fido_get_secret(platform::SecurityKeyDevice& device,
                                                              const std::vector<Bytes>& allow,
                                                              std::span<const std::uint8_t, 32> salt,
                                                              std::string_view pin) {
    platform::AssertionRequest request;
    request.rp_id = std::string(kRelyingPartyId);
    request.client_data_hash = client_data_hash("webauthn.get");
    request.allow = allow;
    request.hmac_salt = prf_salt(salt);
    request.user_verification = true;
    request.pin = std::string(pin);
    request.timeout_ms = kFidoTimeoutMs;
    auto asserted = device.get_assertion(request);
    if (!asserted.ok()) return make_error(security_key_error_text(*asserted.error));
    platform::Assertion& assertion = *asserted.value;
    if (!assertion.hmac_secret || assertion.hmac_secret->size() != 32)
        return make_error("This security key did not return a secret (does it support hmac-secret?)");
    return std::pair<Bytes, crypto::SecretBytes>(std::move(assertion.credential_id),
                                                 std::move(*assertion.hmac_secret));
}

std::vector<Bytes> fido_credential_ids(const Unlockers& record) {
    std::vector<Bytes> ids;
    for (const Seal& seal : record.seals) {
        if (seal.kind != kSealFido2) continue;
        if (auto id = crypto::base64_decode(seal.credential_id)) ids.push_back(std::move(*id));
    }
    return ids;
}

Result<std::array<std::uint8_t, 32>> decode_fido_salt(std::string_view text) {
    auto salt = crypto::base64_decode(text);
    if (!salt || salt->size() != 32) return make_error("The security key salt is damaged");
    std::array<std::uint8_t, 32> out;
    std::copy(salt->begin(), salt->end(), out.begin());
    return out;
}

Result<Seal> fido_seal(platform::SecurityKeyDevice& device, const Unlockers& record, std::string_view label,
                       std::span<const std::uint8_t> vault_key, std::string_view pin, std::int64_t now) {
    QUORV_TRY(Bytes credential,
              fido_make_credential(device, record.user_uuid, label, fido_credential_ids(record), pin));
    QUORV_TRY(auto salt, decode_fido_salt(record.fido_salt));
    QUORV_TRY(auto answer, fido_get_secret(device, {credential}, salt, pin));
    QUORV_TRY(crypto::SecretBytes seal_key, seal_key_of(answer.second));
    QUORV_TRY(Seal seal, make_seal(record, std::span<const std::uint8_t, 32>(seal_key.data(), 32), kSealFido2,
                                   label, vault_key, now));
    seal.credential_id = crypto::base64_encode(credential);
    return seal;
}

Result<crypto::SecretBytes> fido_unseal(platform::SecurityKeyDevice& device, const Unlockers& record,
                                        std::string_view pin) {
    const std::vector<Bytes> ids = fido_credential_ids(record);
    QUORV_TRY(auto salt, decode_fido_salt(record.fido_salt));
    if (ids.empty()) return make_error("No security key has been added");
    QUORV_TRY(auto answer, fido_get_secret(device, ids, salt, pin));
    const std::string answered = crypto::base64_encode(answer.first);
    const Seal* seal = nullptr;
    for (const Seal& s : record.seals) {
        if (s.kind == kSealFido2 && s.credential_id == answered) {
            seal = &s;
            break;
        }
    }
    if (!seal) return make_error("This key is not one added to Quorv");
    QUORV_TRY(crypto::SecretBytes seal_key, seal_key_of(answer.second));
    return open_seal(record, std::span<const std::uint8_t, 32>(seal_key.data(), 32), *seal);
}

// ---- SSH security-key signing ------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> strip_leading_zeros(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] == 0) ++i;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end()};
}

// One DER element of `tag` at `pos`: its content, advancing `pos` past it.
std::optional<std::span<const std::uint8_t>> der_element(std::span<const std::uint8_t> in, std::size_t& pos,
                                                         std::uint8_t tag) {
    if (pos + 2 > in.size() || in[pos] != tag) return std::nullopt;
    std::size_t length = in[pos + 1];
    pos += 2;
    if (length & 0x80) {
        const std::size_t count = length & 0x7f;
        if (count < 1 || count > 4 || pos + count > in.size()) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[pos + i];
        pos += count;
    }
    if (length > in.size() - pos) return std::nullopt;
    auto content = in.subspan(pos, length);
    pos += length;
    return content;
}

}  // namespace

Result<SkSignature> parse_sk_assertion(int key_kind, std::span<const std::uint8_t> authenticator_data,
                                       std::span<const std::uint8_t> signature) {
    if (authenticator_data.size() < 37) return make_error("authenticator data too short");
    SkSignature out;
    out.flags = authenticator_data[32];
    out.counter = (std::uint32_t{authenticator_data[33]} << 24) |
                  (std::uint32_t{authenticator_data[34]} << 16) |
                  (std::uint32_t{authenticator_data[35]} << 8) | std::uint32_t{authenticator_data[36]};
    if (key_kind == kSkEd25519) {
        if (signature.size() != 64) return make_error(fmt::format("bad length {}", signature.size()));
        out.r.assign(signature.begin(), signature.end());
        return out;
    }
    std::size_t pos = 0;
    auto sequence = der_element(signature, pos, 0x30);
    if (!sequence) return make_error("bad ECDSA signature");
    std::size_t inner = 0;
    auto r = der_element(*sequence, inner, 0x02);
    if (!r) return make_error("bad ECDSA signature");
    auto s = der_element(*sequence, inner, 0x02);
    if (!s) return make_error("bad ECDSA signature");
    out.r = strip_leading_zeros(*r);
    out.s = strip_leading_zeros(*s);
    return out;
}

Result<SkSignature> sk_sign(platform::SecurityKeyDevice& device, int key_kind,
                            std::span<const std::uint8_t> client_data,
                            std::span<const std::uint8_t> credential_id, std::string_view rp_id,
                            std::uint8_t flags, std::string_view pin) {
    if (!device.supported()) return make_error("security keys are not available on this system");
    platform::AssertionRequest request;
    request.rp_id = std::string(rp_id);
    request.client_data_hash = crypto::sha256(client_data);
    request.allow = {Bytes(credential_id.begin(), credential_id.end())};
    request.user_verification = (flags & 0x04) != 0;
    request.pin = std::string(pin);
    request.timeout_ms = kFidoTimeoutMs;
    auto asserted = device.get_assertion(request);
    if (!asserted.ok()) {
        switch (asserted.error->kind) {
            case DeviceError::Kind::cancelled:
                return make_error("the security key request was cancelled");
            case DeviceError::Kind::no_credentials:
                return make_error("this security key does not hold the key");
            case DeviceError::Kind::pin_required:
            case DeviceError::Kind::pin_invalid:
                return make_error(ErrorKind{Errc::refused, errors::kIdentityDomain,
                                            static_cast<int>(errors::IdentityCode::sk_pin_required)},
                                  "the security key needs its PIN");
            default:
                return make_error("the security key request failed: " + device_detail(*asserted.error));
        }
    }
    return parse_sk_assertion(key_kind, asserted.value->authenticator_data, asserted.value->signature);
}

}  // namespace quorv::identity
