// FIDO2 security keys: making a credential and getting an assertion with the hmac-secret
// extension, behind a device interface. The real device talks CTAP2 through libfido2; Linux
// shows no system dialog, so the PIN comes from the caller (the front end asks for it). The
// fake authenticator runs in process for the tests.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crypto/secret_bytes.hpp"

namespace quorv::platform {

using Bytes = std::vector<std::uint8_t>;

// Signature algorithm of a new credential (COSE): ES256 (P-256) or EdDSA (Ed25519).
enum class CoseAlgorithm { es256, eddsa };

// credProtect levels (CTAP 2.1).
enum class CredProtect : std::uint8_t { none = 0, uv_optional = 1, uv_optional_with_id = 2, uv_required = 3 };

struct MakeCredentialRequest {
    std::string rp_id;
    std::string rp_name;
    Bytes user_id;
    std::string user_name;
    std::string user_display_name;
    std::array<std::uint8_t, 32> client_data_hash{};
    std::vector<Bytes> exclude;  // credential ids the key must not hold already
    bool hmac_secret = false;
    CredProtect cred_protect = CredProtect::none;
    bool resident_key = false;
    bool user_verification = false;
    std::string pin;  // empty: none given
    CoseAlgorithm algorithm = CoseAlgorithm::es256;
    int timeout_ms = 120000;
};

struct AssertionRequest {
    std::string rp_id;
    std::array<std::uint8_t, 32> client_data_hash{};
    std::vector<Bytes> allow;                               // allowed credential ids
    std::optional<std::array<std::uint8_t, 32>> hmac_salt;  // asks for the hmac-secret output
    bool user_verification = false;
    bool user_presence = true;
    std::string pin;
    int timeout_ms = 120000;
};

struct Assertion {
    Bytes credential_id;
    Bytes authenticator_data;  // raw: rp id hash, flags, counter, extensions
    Bytes signature;
    std::optional<crypto::SecretBytes> hmac_secret;  // first output, when the key returned one
};

struct DeviceError {
    enum class Kind {
        no_device,       // no security key is plugged in
        cancelled,       // the request was cancelled or timed out
        excluded,        // the key already holds one of the excluded credentials
        no_credentials,  // the key holds none of the allowed credentials
        unsupported,     // the key lacks an extension or option the request needs
        pin_required,    // the key wants a PIN and none was given
        pin_invalid,     // the PIN is wrong
        pin_blocked,     // too many wrong PINs
        failed,          // anything else
    };
    Kind kind;
    std::string detail;
};

template <class T>
struct DeviceResult {
    std::optional<T> value;
    std::optional<DeviceError> error;
    bool ok() const { return value.has_value(); }
    static DeviceResult failure(DeviceError::Kind kind, std::string detail) {
        return DeviceResult{std::nullopt, DeviceError{kind, std::move(detail)}};
    }
};

class SecurityKeyDevice {
  public:
    virtual ~SecurityKeyDevice() = default;
    // Whether security keys can be used on this system at all (the library is there).
    virtual bool supported() const = 0;
    // A new credential id. Blocking until the user touches the key or the time runs out.
    virtual DeviceResult<Bytes> make_credential(const MakeCredentialRequest& request) = 0;
    // One assertion. Blocking like make_credential.
    virtual DeviceResult<Assertion> get_assertion(const AssertionRequest& request) = 0;
    // Cancels the request that is waiting for a touch, from any thread.
    virtual void cancel() = 0;
};

// Security keys on USB/NFC through libfido2 (the first key found answers).
std::shared_ptr<SecurityKeyDevice> fido2_security_keys();

// An authenticator in process memory, for tests. Credentials are random 32-byte ids, each with
// a random 32-byte secret and a key pair of the requested algorithm; the hmac-secret output is
// HMAC-SHA256 of the salt under that secret (as a real key does with its per-credential random),
// and an assertion is a real signature over the authenticator data and the client data hash
// (ES256: DER, EdDSA: 64 bytes). Credentials answer only to the relying party they were made under.
class FakeAuthenticator final : public SecurityKeyDevice {
  public:
    // What the simulated user does when the key blinks.
    enum class Touch { accept, cancel, wait_for_cancel };

    bool supported() const override { return true; }
    DeviceResult<Bytes> make_credential(const MakeCredentialRequest& request) override;
    DeviceResult<Assertion> get_assertion(const AssertionRequest& request) override;
    void cancel() override;

    // Test controls.
    void set_touch(Touch touch);
    void set_pin(std::optional<std::string> pin);  // a key with a PIN refuses requests without it
    void set_hmac_secret_support(bool supported);
    void set_plugged_in(bool plugged_in);
    std::size_t credential_count() const;
    // The credential's public key: the uncompressed P-256 point (65 bytes) or the 32-byte Ed25519
    // key; none for an unknown id.
    std::optional<Bytes> public_key(const Bytes& credential_id) const;
    // The requests as last received.
    std::optional<MakeCredentialRequest> last_make_credential() const;
    std::optional<AssertionRequest> last_assertion() const;
    // True once a request is waiting for a touch (Touch::wait_for_cancel).
    bool waiting() const;

  private:
    struct Credential {
        std::string rp_id;
        std::array<std::uint8_t, 32> secret;
        CredProtect protection;
        CoseAlgorithm algorithm;
        Bytes private_key;  // DER (the fake keeps it in plain memory: test data only)
        Bytes public_key;
    };
    std::optional<DeviceError> await_touch(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable cancelled_cv_;
    std::map<Bytes, Credential> credentials_;
    Touch touch_ = Touch::accept;
    std::optional<std::string> pin_;
    bool hmac_secret_ = true;
    bool plugged_in_ = true;
    bool cancel_requested_ = false;
    bool waiting_ = false;
    std::uint32_t counter_ = 0;
    std::optional<MakeCredentialRequest> last_make_;
    std::optional<AssertionRequest> last_assert_;
};

}  // namespace quorv::platform
