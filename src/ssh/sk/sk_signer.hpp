// Logging in with an OpenSSH security key ("sk-ecdsa-sha2-nistp256@openssh.com",
// "sk-ssh-ed25519@openssh.com"). The key file holds only a key handle; every signature is made by
// a FIDO authenticator, reached either through the built-in device layer (libfido2) or through a
// provider library the user approved (SecurityKeyProvider). `SkSigner` is the login's identity:
// libssh cannot sign for it, so the in-process agent offers its public key and hands each signing
// request to `sign`, which tells the user to touch the key, asks for the PIN when the
// authenticator wants one, and answers the SSH security-key signature.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "identity/device_fido.hpp"
#include "platform/security_key.hpp"
#include "ssh/base/external_signer.hpp"
#include "ssh/sshconf/environment.hpp"

namespace quorv::ssh::sk {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kSkEcdsaAlgorithm = "sk-ecdsa-sha2-nistp256@openssh.com";
inline constexpr std::string_view kSkEd25519Algorithm = "sk-ssh-ed25519@openssh.com";

// ---- Who talks to the authenticator -----------------------------------------------------------

struct SkProviderChoice {
    enum class Kind {
        disabled,  // "none", an unset "$VARIABLE", or a library the user has not approved
        built_in,  // option absent or "internal": the device layer (libfido2)
        library,   // an approved provider library; `path` after environment expansion
    };
    Kind kind = Kind::built_in;
    std::string path;

    bool operator==(const SkProviderChoice&) const = default;
};

// The choice for the first SecurityKeyProvider value of a host (none when the option is absent).
// A library counts only when `value` as written is one of `approved`; otherwise it is logged as
// waiting for approval and security keys are off.
SkProviderChoice resolve_security_key_provider(std::optional<std::string_view> value,
                                               const std::vector<std::string>& approved,
                                               const sshconf::Environment& env);

// The choice a session's gated options carry (`AuthOptions::security_key_provider`): "internal"
// is the built-in path, none is disabled, anything else an approved library path.
SkProviderChoice provider_choice_of(const std::optional<std::string>& gated);

// ---- The key ---------------------------------------------------------------------------------

// What an unlocked security-key private key holds.
struct SkKey {
    std::string algorithm;  // kSkEcdsaAlgorithm or kSkEd25519Algorithm
    Bytes public_key;       // ECDSA: the uncompressed P-256 point; Ed25519: 32 bytes
    std::string application;
    Bytes key_handle;
    std::uint8_t flags = 0;  // 0x01: user presence required

    bool ed25519() const { return algorithm == kSkEd25519Algorithm; }
    // The public key in the SSH wire encoding (what authorized_keys and the agent carry).
    Bytes public_blob() const;
    // "SHA256:" and unpadded base64 of the public blob.
    std::string fingerprint() const;

    bool operator==(const SkKey&) const = default;
};

// True when the SSH public key blob is of a security-key type (plain or certificate).
bool is_security_key_blob(std::span<const std::uint8_t> blob);

// Whether an identity may be offered: a security-key identity (by its public blob; an empty blob is
// unknown and kept) is dropped, with a log line naming `description`, when security keys are off.
bool security_key_identity_usable(std::span<const std::uint8_t> public_blob, std::string_view description,
                                  const SkProviderChoice& choice);

// The key in an OpenSSH private key text ("-----BEGIN OPENSSH PRIVATE KEY-----"), decrypted with
// `passphrase` when it is encrypted. "not a security key" for any other kind of key.
Result<SkKey> read_sk_private_key(std::string_view text, std::optional<std::string_view> passphrase);

// The same OpenSSH private key text (any key type) with its private section decrypted with
// `passphrase` and stored without encryption (cipher and KDF "none"), for handing the key to an
// agent where the SSH library cannot export it. A secret: the caller wipes it.
Result<std::string> unencrypted_openssh_key_text(std::string_view text, std::string_view passphrase);

// ---- One signature -----------------------------------------------------------------------------

// One signature request to the authenticator or the provider: an answer, the PIN signal, or the
// failure's text.
struct SkSignOutcome {
    std::optional<identity::SkSignature> signature;
    bool pin_required = false;
    std::string error;  // set when neither of the above

    static SkSignOutcome ok(identity::SkSignature s) { return {std::move(s), false, {}}; }
    static SkSignOutcome pin() { return {std::nullopt, true, {}}; }
    static SkSignOutcome failed(std::string text) { return {std::nullopt, false, std::move(text)}; }
};

// Provider algorithm numbers.
inline constexpr std::uint32_t kSkAlgorithmEcdsaP256 = 0;
inline constexpr std::uint32_t kSkAlgorithmEd25519 = 1;

// One signature by a provider library: loaded, checked (version 0x000a, the four entry points),
// called and unloaded again. Blocking.
SkSignOutcome sk_sign_with_provider(const std::string& path, std::uint32_t algorithm,
                                    std::span<const std::uint8_t> data, std::string_view application,
                                    std::span<const std::uint8_t> key_handle, std::uint8_t flags,
                                    std::optional<std::string_view> pin);

// One signature by the built-in device layer. Blocking.
SkSignOutcome sk_sign_with_device(platform::SecurityKeyDevice& device, const SkKey& key,
                                  std::span<const std::uint8_t> data, std::optional<std::string_view> pin);

// The SSH signature blob: string(algorithm), string(signature), flags byte, uint32 counter; the
// signature is the Ed25519 signature, or mpint(r) mpint(s) for ECDSA. "sk_sign response invalid"
// when a part is missing.
Result<Bytes> encode_sk_signature(std::string_view algorithm, bool ed25519,
                                  const identity::SkSignature& signature);

// ---- The login identity ------------------------------------------------------------------------

// How a signature talks to the user. Each member may be empty (nobody to tell or to ask). The
// calls come from the signing thread and may block (the PIN question waits for the answer).
struct SkPrompts {
    // A notice while the authenticator waits for a touch, and its end (with a closing line or none).
    std::function<void(const std::string&)> show_notice;
    std::function<void(const std::optional<std::string>&)> end_notice;
    // One hidden question; the answers, or none when cancelled or unanswered.
    std::function<std::optional<std::vector<std::string>>(const std::string&)> ask_pin;
};

struct SkSignSettings {
    SkProviderChoice provider;
    // The built-in path's device; none: security keys cannot be reached here.
    std::shared_ptr<platform::SecurityKeyDevice> device;
    bool batch_mode = false;
    std::string description;  // the identity as the user knows it (a path or a label)
    SkPrompts prompts;
};

// Signs `data` with the key: the touch notice, the PIN loop, the provider or device call, and
// the encoding. The signature blob, or the sentence that says why not.
Result<Bytes> sign_with_security_key(const SkKey& key, std::span<const std::uint8_t> data,
                                     const SkSignSettings& settings);

class SkSigner final : public ExternalSigner {
  public:
    SkSigner(SkKey key, SkSignSettings settings);
    // The key offered as its OpenSSH certificate (`certificate` is the certificate's blob); the
    // signatures are the key's own.
    SkSigner(SkKey key, SkSignSettings settings, Bytes certificate);

    Bytes key_blob() const override;
    std::string comment() const override;
    // The agent's RSA flags do not apply to security keys and are ignored.
    Result<Bytes> sign(std::span<const std::uint8_t> data, std::uint32_t flags) override;

    const SkKey& key() const { return key_; }

  private:
    SkKey key_;
    SkSignSettings settings_;
    Bytes certificate_;  // empty: the plain key
};

}  // namespace quorv::ssh::sk
