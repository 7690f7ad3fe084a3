/*
 * Remembers passphrases by fingerprint for a limited time, under one mutex. `keep` takes the
 * generation its caller read earlier and refuses it once `forget_all` has moved on. Entries expire
 * by two clocks, and go when `recall` meets them or `purge_expired` sweeps.
 */
#include "prompts/passphrase_memory.hpp"

#include <iterator>
#include <utility>

namespace quorv::prompts {

bool PassphraseMemory::Entry::valid_at(std::chrono::steady_clock::time_point steady_now,
                                       std::chrono::system_clock::time_point wall_now) const {
    // Both clocks must agree. On Linux the steady clock stops during sleep: an entry kept for 600
    // seconds, with 100 steady seconds gone but an hour on the wall clock, is refused by the last
    // test. A wall clock set back before `stored_at` also ends the entry.
    if (steady_now >= deadline) return false;
    if (wall_now < stored_at) return false;
    return wall_now - stored_at < duration;
}

std::uint64_t PassphraseMemory::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

SharedPassphrase PassphraseMemory::recall(std::uint64_t fingerprint) {
    const auto steady_now = clock_->steady_now();
    const auto wall_now = clock_->system_now();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(fingerprint);
    if (it == entries_.end()) return nullptr;
    if (it->second.valid_at(steady_now, wall_now)) return it->second.passphrase;
    entries_.erase(it);
    return nullptr;
}

std::optional<std::chrono::steady_clock::time_point> PassphraseMemory::keep(std::uint64_t fingerprint,
                                                                            SharedPassphrase passphrase,
                                                                            std::uint64_t generation,
                                                                            std::chrono::seconds duration) {
    const auto steady_now = clock_->steady_now();
    const auto wall_now = clock_->system_now();
    std::lock_guard lock(mutex_);
    if (!passphrase || duration <= std::chrono::seconds::zero() || generation != generation_)
        return std::nullopt;
    auto it = entries_.find(fingerprint);
    // Keeping the same accepted passphrase again does not extend its time: kept at 0 for 600
    // seconds and again at 500, it still ends at 600.
    if (it != entries_.end() && it->second.passphrase && it->second.passphrase->serial == passphrase->serial)
        return it->second.deadline;
    Entry entry{wall_now, std::move(passphrase), steady_now + duration, duration};
    const auto deadline = entry.deadline;
    entries_.insert_or_assign(fingerprint, std::move(entry));
    return deadline;
}

void PassphraseMemory::forget_all() {
    // Declared before the lock, so the old entries are destroyed after the mutex is released.
    std::map<std::uint64_t, Entry> dropped;
    std::lock_guard lock(mutex_);
    ++generation_;
    dropped.swap(entries_);
}

bool PassphraseMemory::forget_serial(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    const std::size_t before = entries_.size();
    // One passphrase may be held under several fingerprints, and all of them go. The pointer needs
    // no test, as `keep` refuses a null one.
    std::erase_if(entries_, [serial](const auto& item) { return item.second.passphrase->serial == serial; });
    return entries_.size() != before;
}

bool PassphraseMemory::purge_expired(std::uint64_t serial, std::chrono::steady_clock::time_point steady_now,
                                     std::chrono::system_clock::time_point wall_now) {
    std::lock_guard lock(mutex_);
    // Sweeps expired entries of every serial; the answer tells whether `serial` still has a live
    // one.
    std::erase_if(entries_, [&](const auto& item) { return !item.second.valid_at(steady_now, wall_now); });
    for (const auto& [fingerprint, entry] : entries_)
        if (entry.passphrase->serial == serial) return true;
    return false;
}

std::size_t PassphraseMemory::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace quorv::prompts
