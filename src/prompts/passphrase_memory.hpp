// The password manager's remembered passphrases: in memory only, sealed, each under the
// fingerprint of the settings it unlocks, for a limited time. An entry is valid while the
// monotonic clock is before its deadline AND the wall-clock time since it was stored is below
// its duration: the monotonic clock may stand still while the computer sleeps, the wall clock
// does not. A wall clock that went back before the storing time ends the entry too.
//
// Every forget advances a generation number; a passphrase asked for under an older generation is
// not kept, so a question still open while the computer locked cannot put its answer back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "prompts/entered_passphrase.hpp"
#include "runtime/clock.hpp"

namespace quorv::prompts {

// One typed passphrase, sealed, shared by whoever holds it (the memory, an operation, the
// lookups that waited for the same question). The last holder's release wipes it.
using SharedPassphrase = std::shared_ptr<const EnteredPassphrase>;

class PassphraseMemory {
  public:
    // `clock` must outlive the memory.
    explicit PassphraseMemory(const runtime::Clock& clock = runtime::system_clock()) : clock_(&clock) {}

    const runtime::Clock& clock() const { return *clock_; }
    std::uint64_t generation() const;

    // The passphrase kept for `fingerprint` while it is valid; an expired entry is dropped.
    SharedPassphrase recall(std::uint64_t fingerprint);
    // Keeps `passphrase` for `duration` unless the duration is zero or the memory was forgotten
    // since `generation` was read. The same passphrase kept twice keeps its first deadline.
    // Returns the monotonic deadline, or none when nothing was kept.
    std::optional<std::chrono::steady_clock::time_point> keep(std::uint64_t fingerprint,
                                                              SharedPassphrase passphrase,
                                                              std::uint64_t generation,
                                                              std::chrono::seconds duration);
    // Advances the generation and drops every entry.
    void forget_all();
    // Drops every entry holding the passphrase with this serial; whether one went away.
    bool forget_serial(std::uint64_t serial);
    // Drops every entry no longer valid at the given times; whether `serial` is still kept.
    bool purge_expired(std::uint64_t serial, std::chrono::steady_clock::time_point steady_now,
                       std::chrono::system_clock::time_point wall_now);
    std::size_t size() const;

  private:
    struct Entry {
        std::chrono::system_clock::time_point stored_at;
        SharedPassphrase passphrase;
        std::chrono::steady_clock::time_point deadline;
        std::chrono::seconds duration;
        bool valid_at(std::chrono::steady_clock::time_point steady_now,
                      std::chrono::system_clock::time_point wall_now) const;
    };

    const runtime::Clock* clock_;
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace quorv::prompts
