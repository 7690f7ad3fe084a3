/*
 * Counts the bytes of pending input and hands out move-only tickets that give their share back
 * when released. A waiting sender first gets the turn lock, then retries try_take each time room
 * is returned, until its deadline. try_take itself ignores the turn, so a direct caller can take
 * room ahead of a waiting sender.
 */
#include "ssh/control/input_budget.hpp"

#include <utility>

#include "runtime/deadline.hpp"

namespace quorv::ssh::control {

namespace asio = boost::asio;

// The source is left with no budget and zero bytes, so the room is given back only once.
InputTicket::InputTicket(InputTicket&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

InputTicket& InputTicket::operator=(InputTicket&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void InputTicket::release() noexcept {
    if (budget_) budget_->give_back(bytes_);
    budget_.reset();
    bytes_ = 0;
}

std::optional<InputTicket> InputBudget::try_take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Testing `bytes > limit_` first keeps the subtraction from wrapping. With a limit of 100 and
    // 70 pending, 30 bytes fit and 31 do not.
    if (pending_ != 0 && (bytes > limit_ || pending_ > limit_ - bytes)) return std::nullopt;
    pending_ += bytes;
    // The ticket shares ownership of the budget, which must therefore itself be held by a
    // shared_ptr.
    return InputTicket(shared_from_this(), bytes);
}

std::size_t InputBudget::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void InputBudget::give_back(std::size_t bytes) noexcept {
    {
        std::lock_guard lock(mutex_);
        pending_ -= std::min(bytes, pending_);
    }
    // Waking one is enough, since only the holder of the turn waits for room.
    room_.notify_one();
}

asio::awaitable<std::optional<InputBudget::Turn>> InputBudget::take_turn(
    std::chrono::steady_clock::duration wait) {
    // Fixed before queueing for the turn, so both waits share one limit: 4 of 10 seconds spent in
    // line leave 6 for room.
    const auto end = std::chrono::steady_clock::now() + wait;
    auto guard = co_await runtime::with_deadline(wait, turn_.lock());
    if (!guard) co_return std::nullopt;
    co_return Turn{std::move(*guard), end};
}

asio::awaitable<std::optional<InputTicket>> InputBudget::wait_for_room(
    std::size_t bytes, std::chrono::steady_clock::time_point end) {
    for (;;) {
        if (auto ticket = try_take(bytes)) co_return ticket;
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return std::nullopt;
        auto woken = co_await runtime::with_deadline(left, [this]() -> asio::awaitable<bool> {
            co_await room_.notified();
            co_return true;
        }());
        if (!woken) co_return std::nullopt;
    }
}

}  // namespace quorv::ssh::control
