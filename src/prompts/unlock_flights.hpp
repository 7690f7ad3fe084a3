// Passphrase questions in flight, one per password-manager account (settings fingerprint). The
// first lookup that finds no passphrase asks; every lookup for the same account that arrives
// while the question is open waits for its outcome instead of asking again, so concurrent
// connects of one account raise one question.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "prompts/passphrase_memory.hpp"
#include "runtime/notify.hpp"

namespace quorv::prompts {

// Why no passphrase came.
enum class UnlockFailure { cancelled, not_entered, no_window };

struct UnlockOutcome {
    enum class State { pending, failed, unlocked, abandoned };
    State state = State::pending;
    UnlockFailure failure = UnlockFailure::cancelled;
    SharedPassphrase passphrase;
};

class UnlockFlight {
  public:
    // Sets the outcome once (later calls are ignored) and wakes every waiter.
    void publish(UnlockOutcome outcome);
    // Waits until the outcome is set; at once when it already is. Cancellable.
    boost::asio::awaitable<UnlockOutcome> settled();

  private:
    std::mutex mutex_;
    UnlockOutcome outcome_;
    std::vector<std::shared_ptr<runtime::Notify>> waiters_;
};

class UnlockFlights {
  public:
    // The flight open for `fingerprint` and false, or a new one and true: the caller then asks,
    // publishes and ends it with `finish`.
    std::pair<std::shared_ptr<UnlockFlight>, bool> join_or_start(std::uint64_t fingerprint);
    // Removes the flight when it is still the one open for `fingerprint`.
    void finish(std::uint64_t fingerprint, const std::shared_ptr<UnlockFlight>& flight);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<UnlockFlight>> flights_;
};

}  // namespace quorv::prompts
