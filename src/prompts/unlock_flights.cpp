#include "prompts/unlock_flights.hpp"

namespace quorv::prompts {

void UnlockFlight::publish(UnlockOutcome outcome) {
    std::vector<std::shared_ptr<runtime::Notify>> waking;
    {
        std::lock_guard lock(mutex_);
        if (outcome_.state != UnlockOutcome::State::pending) return;
        outcome_ = std::move(outcome);
        waking.swap(waiters_);
    }
    for (auto& waiter : waking) waiter->notify_one();
}

boost::asio::awaitable<UnlockOutcome> UnlockFlight::settled() {
    for (;;) {
        auto waiter = std::make_shared<runtime::Notify>();
        {
            std::lock_guard lock(mutex_);
            if (outcome_.state != UnlockOutcome::State::pending) co_return outcome_;
            waiters_.push_back(waiter);
        }
        // A publish between the registration and this wait leaves a permit: no wake-up is lost.
        co_await waiter->notified();
    }
}

std::pair<std::shared_ptr<UnlockFlight>, bool> UnlockFlights::join_or_start(std::uint64_t fingerprint) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = flights_.try_emplace(fingerprint);
    if (inserted) it->second = std::make_shared<UnlockFlight>();
    return {it->second, inserted};
}

void UnlockFlights::finish(std::uint64_t fingerprint, const std::shared_ptr<UnlockFlight>& flight) {
    std::lock_guard lock(mutex_);
    auto it = flights_.find(fingerprint);
    if (it != flights_.end() && it->second == flight) flights_.erase(it);
}

std::size_t UnlockFlights::size() const {
    std::lock_guard lock(mutex_);
    return flights_.size();
}

}  // namespace quorv::prompts
