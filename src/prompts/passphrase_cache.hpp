// The in-memory cache of password-manager passphrases. Every clear advances a generation
// number; a passphrase fetched under an older generation is not stored, so a lookup that
// was running while the computer locked cannot put the passphrase back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.hpp"

namespace quorv::prompts {

class PassphraseCache {
  public:
    std::uint64_t generation() const;
    // Stores the passphrase for `key` unless the cache was cleared since `generation` was read.
    // Returns whether it was stored.
    bool put(std::string key, crypto::SecretBytes passphrase, std::uint64_t generation);
    // A copy of the cached passphrase, or none.
    std::optional<crypto::SecretBytes> get(std::string_view key) const;
    // Advances the generation and removes (and wipes) every cached passphrase.
    void clear();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::map<std::string, crypto::SecretBytes, std::less<>> entries_;
};

}  // namespace quorv::prompts
