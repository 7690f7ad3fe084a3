// The in-memory key store of the tests.
#include "platform/keystore.hpp"

namespace quorv::platform {

namespace {
// A pair, not a joined string, keeps ("ab", "c") and ("a", "bc") apart.
std::pair<std::string, std::string> key_of(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}
}  // namespace

std::optional<std::string> MemoryKeyStore::setup() {
    std::lock_guard lock(mutex_);
    // Independent of unavailable_: a store can pass set-up and still fail each later read, write
    // and remove, or the reverse.
    return setup_failure_;
}

KeyStoreStatus MemoryKeyStore::read(std::string_view service, std::string_view account,
                                    crypto::SecretBytes& secret) {
    std::lock_guard lock(mutex_);
    // Checked before the lookup, so an unreachable store is not mistaken for one without the
    // entry.
    if (unavailable_) return KeyStoreError{KeyStoreError::Kind::unavailable, *unavailable_};
    auto it = entries_.find(key_of(service, account));
    if (it == entries_.end())
        return KeyStoreError{KeyStoreError::Kind::no_entry, "no entry in the key store"};
    // `secret` is assigned only on success; on either error the caller's old content stays.
    secret = crypto::SecretBytes::copy_of(std::string_view(it->second));
    return std::nullopt;
}

KeyStoreStatus MemoryKeyStore::write(std::string_view service, std::string_view account,
                                     std::span<const std::uint8_t> secret) {
    std::lock_guard lock(mutex_);
    if (unavailable_) return KeyStoreError{KeyStoreError::Kind::unavailable, *unavailable_};
    // Unavailability wins when both failures are set. Returning here leaves an earlier entry
    // untouched.
    if (write_failure_) return KeyStoreError{KeyStoreError::Kind::failed, *write_failure_};
    // Built from the byte range, so the length is kept even when the secret holds a zero byte.
    entries_[key_of(service, account)] = std::string(secret.begin(), secret.end());
    return std::nullopt;
}

KeyStoreStatus MemoryKeyStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (unavailable_) return KeyStoreError{KeyStoreError::Kind::unavailable, *unavailable_};
    // erase() of a missing key does nothing, which gives the promised success.
    entries_.erase(key_of(service, account));
    return std::nullopt;
}

void MemoryKeyStore::set_setup_failure(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    setup_failure_ = std::move(description);
}

// Entries are kept while the store is unavailable; passing none makes them readable again.
void MemoryKeyStore::set_unavailable(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(description);
}

void MemoryKeyStore::set_write_failure(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(description);
}

// Ignores the injected failures, as put() and size() do, so a test can inspect or prepare entries
// while read() and write() fail.
std::optional<std::string> MemoryKeyStore::peek(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key_of(service, account));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MemoryKeyStore::put(std::string_view service, std::string_view account, std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_[key_of(service, account)] = std::string(text);
}

std::size_t MemoryKeyStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace quorv::platform
