// Windows Hello: a key of the platform's key-credential service that signs a challenge the same
// way every time. Linux has no counterpart, so the system signer reports it unavailable with one
// sentence; the fake signer lets the seal logic above it be tested.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorv::platform {

// What Windows Hello is called to the user, and why it cannot be used here.
inline constexpr std::string_view kHelloUnavailable =
    "Windows Hello is not available on this system; use a security key or the master password instead.";

// Key-credential status codes that callers tell apart.
enum class HelloStatus : int {
    success = 0,
    not_found = 2,
    user_canceled = 3,
    user_prefers_password = 4,
    credential_already_exists = 5,
    security_device_locked = 6,
};

// The signature, a status other than success, or the platform's own error text.
using HelloSignature = std::variant<std::vector<std::uint8_t>, HelloStatus, std::string>;

class HelloSigner {
  public:
    virtual ~HelloSigner() = default;
    virtual bool available() = 0;
    // Signs `challenge` with the key "Quorv vault"; with `create` the key is made when missing.
    // Blocking while the system dialog waits for the user.
    virtual HelloSignature sign(const std::vector<std::uint8_t>& challenge, bool create) = 0;
    // Deletes the key; none on success, else the platform's error text.
    virtual std::optional<std::string> delete_key() = 0;
};

// This system's signer: never available; signing and deleting answer with kHelloUnavailable.
std::shared_ptr<HelloSigner> system_hello();

// A signer for tests: HMAC-SHA256 of the challenge under a key made on first `create`, so the
// same challenge always gives the same signature. The next answer can be forced to a status.
class FakeHelloSigner final : public HelloSigner {
  public:
    bool available() override;
    HelloSignature sign(const std::vector<std::uint8_t>& challenge, bool create) override;
    std::optional<std::string> delete_key() override;

    void set_available(bool available);
    void force_next(HelloStatus status);
    bool has_key() const;
    int keys_created() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::array<std::uint8_t, 32>> key_;
    std::optional<HelloStatus> forced_;
    bool available_ = true;
    int created_ = 0;
};

}  // namespace quorv::platform
