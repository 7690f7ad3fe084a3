// The OS key store: small secrets kept by the operating system for the user, one per service
// name and account name. On Linux this is the Secret Service (gnome-keyring, KWallet) through
// libsecret; there is deliberately no plain-file fallback, since it would keep vault keys in the
// clear. An in-memory store serves the tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/secret_bytes.hpp"

namespace quorv::platform {

// Why a key-store call failed.
struct KeyStoreError {
    enum class Kind {
        unavailable,  // no store answers, or the store itself failed
        no_entry,     // nothing stored for this service and account
        refused,      // the store cannot hold an entry of this name
        failed,       // any other failure of the call
    };
    Kind kind;
    std::string detail;
};

// None on success.
using KeyStoreStatus = std::optional<KeyStoreError>;

class KeyStore {
  public:
    virtual ~KeyStore() = default;
    // Connects to the store; none when it is ready, otherwise why it is not. Blocking.
    virtual std::optional<std::string> setup() = 0;
    // The stored secret text into `secret`. Blocking.
    virtual KeyStoreStatus read(std::string_view service, std::string_view account,
                                crypto::SecretBytes& secret) = 0;
    // Stores (or replaces) the secret text. Blocking.
    virtual KeyStoreStatus write(std::string_view service, std::string_view account,
                                 std::span<const std::uint8_t> secret) = 0;
    // Deletes the entry; a missing entry is success. Blocking.
    virtual KeyStoreStatus remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service through libsecret, items in the default collection with the attributes
// "service" and "account" (so `secret-tool lookup service S account A` finds them).
std::shared_ptr<KeyStore> secret_service_keystore();

// A store in process memory, for tests: it can be made unavailable (at set-up, or later for
// every call) and made to fail writes.
class MemoryKeyStore final : public KeyStore {
  public:
    std::optional<std::string> setup() override;
    KeyStoreStatus read(std::string_view service, std::string_view account,
                        crypto::SecretBytes& secret) override;
    KeyStoreStatus write(std::string_view service, std::string_view account,
                         std::span<const std::uint8_t> secret) override;
    KeyStoreStatus remove(std::string_view service, std::string_view account) override;

    // Test controls.
    void set_setup_failure(std::optional<std::string> description);
    void set_unavailable(std::optional<std::string> description);
    void set_write_failure(std::optional<std::string> description);
    // The stored text, or none.
    std::optional<std::string> peek(std::string_view service, std::string_view account) const;
    void put(std::string_view service, std::string_view account, std::string_view text);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
    std::optional<std::string> setup_failure_;
    std::optional<std::string> unavailable_;
    std::optional<std::string> write_failure_;
};

}  // namespace quorv::platform
