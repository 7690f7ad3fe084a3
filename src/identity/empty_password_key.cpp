/*
 * Keeps one derived key together with its salt and lets one derivation run at a time, with the
 * mutex released while it runs. The deriving_ flag stands in for the mutex during that time:
 * key_for waits on it, while derive_ahead backs off. A generation count, raised by forget, tells
 * derive_ahead that its salt has gone stale.
 */
#include "identity/empty_password_key.hpp"

#include <algorithm>

namespace quorv::identity {

namespace {

// Ends the mark of a derivation under way, however the derivation ends, and wakes who waits.
class DerivationMark {
  public:
    // Built and destroyed with the mutex held, as the flag is read under that mutex by the
    // waiters.
    DerivationMark(bool& deriving, std::condition_variable& derived)
        : deriving_(deriving), derived_(derived) {
        deriving_ = true;
    }
    ~DerivationMark() {
        deriving_ = false;
        derived_.notify_all();
    }
    DerivationMark(const DerivationMark&) = delete;
    DerivationMark& operator=(const DerivationMark&) = delete;

  private:
    bool& deriving_;
    std::condition_variable& derived_;
};

// Holds the lock again on the way out of the derivation, a throwing one included.
class Relock {
  public:
    explicit Relock(std::unique_lock<std::mutex>& lock) : lock_(lock) { lock_.unlock(); }
    ~Relock() { lock_.lock(); }
    Relock(const Relock&) = delete;
    Relock& operator=(const Relock&) = delete;

  private:
    std::unique_lock<std::mutex>& lock_;
};

}  // namespace

Result<crypto::Shielded> EmptyPasswordKey::derive_unlocked(std::unique_lock<std::mutex>& lock,
                                                           std::span<const std::uint8_t> salt,
                                                           const Derive& derive) {
    // The old key goes before the mutex is released, so a failed or throwing derivation leaves no
    // key kept.
    key_.reset();
    salt_.clear();
    // Declared first so that it ends after the lock is held again.
    const DerivationMark mark(deriving_, derived_);
    const Relock relock(lock);
    return derive(salt);
}

void EmptyPasswordKey::keep(std::span<const std::uint8_t> salt, crypto::Shielded key) {
    salt_.assign(salt.begin(), salt.end());
    key_.emplace(std::move(key));
}

void EmptyPasswordKey::derive_ahead(const ReadSalt& read_salt, const Derive& derive) {
    std::unique_lock lock(mutex_);
    if (deriving_ || key_) return;
    // Taken before the salt is read without the lock. If it is 4 here and a forget makes it 5
    // meanwhile, the salt may belong to a replaced file and the work is dropped.
    const std::uint64_t generation = generation_;
    lock.unlock();
    const std::optional<std::vector<std::uint8_t>> salt = read_salt();
    lock.lock();
    // All conditions are checked again, since another thread may have derived or forgotten while
    // the mutex was free.
    if (!salt || deriving_ || key_ || generation != generation_) return;
    Result<crypto::Shielded> key = derive_unlocked(lock, *salt, derive);
    if (key && generation == generation_) keep(*salt, std::move(*key));
}

Result<const crypto::Shielded*> EmptyPasswordKey::key_for(std::span<const std::uint8_t> salt,
                                                          const Derive& derive) {
    std::unique_lock lock(mutex_);
    // A derivation ahead may end with the very key wanted here, so waiting can save a second one;
    // the salt comparison below settles it.
    derived_.wait(lock, [this] { return !deriving_; });
    if (key_ && std::ranges::equal(salt_, salt)) return &*key_;
    QUORV_TRY(crypto::Shielded key, derive_unlocked(lock, salt, derive));
    keep(salt, std::move(key));
    return &*key_;
}

void EmptyPasswordKey::forget() {
    const std::lock_guard lock(mutex_);
    // Does not wait for a running derivation; the changed count makes derive_ahead discard its
    // result.
    ++generation_;
    key_.reset();
    salt_.clear();
}

}  // namespace quorv::identity
