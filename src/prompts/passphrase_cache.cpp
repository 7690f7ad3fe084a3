/*
 * Keeps passphrases by key under one mutex. A caller reads `generation` before it starts a lookup
 * and passes that number to `put` with the result.
 */
#include "prompts/passphrase_cache.hpp"

#include <utility>

namespace quorv::prompts {

std::uint64_t PassphraseCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool PassphraseCache::put(std::string key, crypto::SecretBytes passphrase, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // Compared under the lock that `clear` takes: a lookup begun at generation 3 is turned away
    // once a clear has made it 4.
    if (generation != generation_) return false;
    entries_.insert_or_assign(std::move(key), std::move(passphrase));
    return true;
}

std::optional<crypto::SecretBytes> PassphraseCache::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return crypto::SecretBytes::copy_of(it->second.span());
}

void PassphraseCache::clear() {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.clear();
}

std::size_t PassphraseCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace quorv::prompts
