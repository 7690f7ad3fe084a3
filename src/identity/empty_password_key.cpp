#include "identity/empty_password_key.hpp"

#include <algorithm>

namespace quorv::identity {

Status EmptyPasswordKey::derive_unlocked(std::unique_lock<std::mutex>& lock,
                                         std::span<const std::uint8_t> salt, const Derive& derive) {
    deriving_ = true;
    key_.reset();
    salt_.assign(salt.begin(), salt.end());
    lock.unlock();
    Result<crypto::Shielded> key = derive(salt);
    lock.lock();
    deriving_ = false;
    derived_.notify_all();
    if (!key) return std::move(key).error();
    key_.emplace(std::move(*key));
    return ok_status();
}

void EmptyPasswordKey::derive_ahead(std::span<const std::uint8_t> salt, const Derive& derive) {
    std::unique_lock lock(mutex_);
    if (deriving_ || key_) return;
    (void)derive_unlocked(lock, salt, derive);
}

Result<const crypto::Shielded*> EmptyPasswordKey::key_for(std::span<const std::uint8_t> salt,
                                                          const Derive& derive) {
    std::unique_lock lock(mutex_);
    derived_.wait(lock, [this] { return !deriving_; });
    if (key_ && std::ranges::equal(salt_, salt)) return &*key_;
    QUORV_CHECK(derive_unlocked(lock, salt, derive));
    return &*key_;
}

}  // namespace quorv::identity
