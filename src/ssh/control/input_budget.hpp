// The ceiling on a session's pending input: what was typed, pasted or sent by an assistant and not
// yet written to the host. Each queued piece holds a ticket for its bytes until the session has
// written it (or dropped it); a sender finds room, waits for it in the order senders came, or is
// refused, so that a host that stops reading never makes the queue grow without bound.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "runtime/async_mutex.hpp"
#include "runtime/notify.hpp"

namespace quorv::ssh::control {

// Pending input of one session at most (a piece larger than this is taken only when nothing else
// is pending, so one large paste still goes whole).
inline constexpr std::size_t kPendingInputLimit = 4 * 1024 * 1024;
// How long a sender waits for room before it is refused.
inline constexpr std::chrono::seconds kInputRoomWait{10};
inline constexpr std::string_view kHostNotTakingInput =
    "The host is not taking input; nothing more was queued.";

class InputBudget;

// The room of one queued piece, given back when the ticket goes.
class InputTicket {
  public:
    InputTicket() = default;
    InputTicket(InputTicket&& other) noexcept;
    InputTicket& operator=(InputTicket&& other) noexcept;
    InputTicket(const InputTicket&) = delete;
    InputTicket& operator=(const InputTicket&) = delete;
    ~InputTicket() { release(); }

    void release() noexcept;
    // Tickets never make two queued commands differ.
    bool operator==(const InputTicket&) const { return true; }

  private:
    friend class InputBudget;
    InputTicket(std::shared_ptr<InputBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}
    std::shared_ptr<InputBudget> budget_;
    std::size_t bytes_ = 0;
};

class InputBudget : public std::enable_shared_from_this<InputBudget> {
  public:
    explicit InputBudget(std::size_t limit = kPendingInputLimit) : limit_(limit) {}

    // A ticket when `bytes` fit now (or nothing is pending), else nothing.
    std::optional<InputTicket> try_take(std::size_t bytes);
    // A ticket once `bytes` fit, waiting at most `wait`; senders are served in the order they came.
    // `then` runs with the ticket while the sender still holds its turn (to queue the piece, so that
    // the pieces are queued in the order their senders came); its result is returned. Nothing when
    // no room came within `wait`.
    template <class Then>
    boost::asio::awaitable<std::optional<std::invoke_result_t<Then, InputTicket>>> take(
        std::size_t bytes, std::chrono::steady_clock::duration wait, Then then) {
        auto turn = co_await take_turn(wait);
        if (!turn) co_return std::nullopt;
        auto ticket = co_await wait_for_room(bytes, turn->end);
        if (!ticket) co_return std::nullopt;
        co_return then(std::move(*ticket));
    }

    std::size_t pending() const;

  private:
    friend class InputTicket;
    struct Turn {
        runtime::AsyncMutex::Guard guard;
        std::chrono::steady_clock::time_point end;
    };
    boost::asio::awaitable<std::optional<Turn>> take_turn(std::chrono::steady_clock::duration wait);
    boost::asio::awaitable<std::optional<InputTicket>> wait_for_room(
        std::size_t bytes, std::chrono::steady_clock::time_point end);
    void give_back(std::size_t bytes) noexcept;

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::size_t pending_ = 0;
    runtime::AsyncMutex turn_;  // the sender whose piece is next
    runtime::Notify room_;      // room was given back
};

}  // namespace quorv::ssh::control
