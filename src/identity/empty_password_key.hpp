// The empty password's master-password key, kept for the salt it was derived from. It may be
// derived ahead, on a blocking thread at start-up, while the lock screen's first question (or the
// automatic unlock's fallback) waits for it or finds it ready, so one derivation answers them all.
// Everything here may block: callers are on the blocking pool.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "crypto/shield.hpp"

namespace quorv::identity {

class EmptyPasswordKey {
  public:
    using Derive = std::function<Result<crypto::Shielded>(std::span<const std::uint8_t> salt)>;
    // The salt of the identity file as it is now; none when the file holds no sealed key.
    using ReadSalt = std::function<std::optional<std::vector<std::uint8_t>>()>;

    // Reads the salt and derives its key, unless a key is kept or a derivation is under way (so it
    // never replaces a key someone may be using). A failed derivation keeps nothing, and neither
    // does one that a `forget` overtook, from the read of the salt on.
    void derive_ahead(const ReadSalt& read_salt, const Derive& derive);
    // The key for `salt`: waits for a derivation under way, hands out the kept key when its salt
    // matches and derives (and keeps) it otherwise. The key stays valid until the next call of
    // this or of `forget`; callers hold the vault lock, so there is one at a time.
    Result<const crypto::Shielded*> key_for(std::span<const std::uint8_t> salt, const Derive& derive);
    // Wipes the kept key, and makes a derivation ahead under way keep nothing when it ends: the
    // identity file it was read from is gone or replaced. Callers hold the vault lock.
    void forget();

  private:
    // Derives for `salt` with the lock released meanwhile; `lock` is held again on return, also
    // when `derive` throws.
    Result<crypto::Shielded> derive_unlocked(std::unique_lock<std::mutex>& lock,
                                             std::span<const std::uint8_t> salt, const Derive& derive);
    void keep(std::span<const std::uint8_t> salt, crypto::Shielded key);

    std::mutex mutex_;
    std::condition_variable derived_;
    bool deriving_ = false;
    std::uint64_t generation_ = 0;    // counts the `forget`s
    std::vector<std::uint8_t> salt_;  // the kept key's
    std::optional<crypto::Shielded> key_;
};

}  // namespace quorv::identity
