/*
 * Keeps two separate records: the timers of entered calls, under the closer's mutex, and a count
 * of running calls, under a mutex of its own in shared state. Closing ends the timers but leaves
 * the count alone; the count falls only as Running objects let go, which is what ended() waits
 * for.
 */
#include "runtime/call_closer.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <utility>

namespace quorv::runtime {

namespace asio = boost::asio;

std::shared_ptr<asio::steady_timer> CallCloser::enter(const asio::any_io_executor& executor) {
    // Expiry at the maximum time means the wait does not end by itself.
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so an entry is either in the list close()
    // takes or refused here.
    if (closed_) return nullptr;
    // Sweeping at each entry keeps timers of finished calls from piling up.
    std::erase_if(waits_, [](const auto& wait) { return wait.expired(); });
    waits_.push_back(timer);
    return timer;
}

void CallCloser::close() {
    std::vector<std::weak_ptr<asio::steady_timer>> waits;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Taken out under the lock, so the posting below runs without it and a second close()
        // finds nothing to end.
        waits.swap(waits_);
    }
    for (const auto& wait : waits) {
        std::shared_ptr<asio::steady_timer> timer = wait.lock();
        if (!timer) continue;
        // On the timer's own executor; an expiry in the past also ends a wait not begun yet.
        asio::post(timer->get_executor(),
                   [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
    }
}

CallCloser::Running& CallCloser::Running::operator=(Running&& other) noexcept {
    if (this != &other) {
        // The call held so far is counted down first; the move then leaves `other` empty, so its
        // destructor counts nothing.
        release();
        calls_ = std::move(other.calls_);
    }
    return *this;
}

void CallCloser::Running::release() noexcept {
    if (!calls_) return;
    // The local reference keeps the mutex and the notifier alive to the end, and the emptied
    // member makes a repeated release do nothing.
    std::shared_ptr<detail::RunningCalls> calls = std::move(calls_);
    bool none_left = false;
    {
        std::lock_guard lock(calls->mutex);
        none_left = --calls->count == 0;
    }
    // A permit kept when nobody waits yet: a wait that checked the count just before still ends.
    if (none_left) calls->none_left.notify_one();
}

CallCloser::Running CallCloser::run() {
    {
        std::lock_guard lock(running_->mutex);
        ++running_->count;
    }
    return Running(running_);
}

std::size_t CallCloser::running() {
    std::lock_guard lock(running_->mutex);
    return running_->count;
}

asio::awaitable<std::size_t> CallCloser::ended(std::chrono::steady_clock::duration within) {
    // Fixed once, so extra rounds don't prolong the wait: with 5 s allowed and a stale permit
    // after 2 s, the next round gets 3 s.
    const auto until = std::chrono::steady_clock::now() + within;
    std::shared_ptr<detail::RunningCalls> calls = running_;
    for (;;) {
        if (running() == 0) co_return 0;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        // A permit left by an earlier drop to zero only makes the loop look again.
        auto wait = with_deadline(left, calls->none_left.notified_unless_cancelled());
        const std::optional<bool> told = co_await std::move(wait);
        if (!told || !*told) break;
    }
    co_return running();
}

bool CallCloser::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

// The timer is held by value because the closer keeps only a weak reference. Moving the expiry
// aborts a pending wait with an error, which is redirected into `ec` instead of thrown.
asio::awaitable<void> wait_closed(std::shared_ptr<asio::steady_timer> timer) {
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace quorv::runtime
