/*
 * Counts emitted bytes that the viewing page has not acknowledged, and derives from that count
 * whether the stream is held. The sender calls emitted() before a send and withdraw() when it
 * fails; the page's side lowers the count through acknowledged() or restarts it through watch(),
 * unwatch() and page_gone(). One mutex guards the state, and the notifications go out after it is
 * released, waking readers in wait_open() and wait_changed().
 */
#include "stream/flow_window.hpp"

#include <algorithm>

namespace quorv::stream {

FlowWindow::FlowWindow(FlowOptions options)
    : options_(options), clock_(options.clock != nullptr ? *options.clock : runtime::system_clock()) {}

Counted FlowWindow::emitted(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Zero bytes mark an emit that was not counted, so withdraw() ignores it even when a page has
    // begun to watch since.
    if (!watched_ || closed_ || options_.mode == FlowMode::Unbounded) return Counted{0, 0};
    outstanding_ += bytes;
    return Counted{epoch_, bytes};
}

void FlowWindow::withdraw(Counted counted) {
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        // The epoch ties a count to one restart: bytes counted in epoch 3 are not taken off the
        // new count that watch() began as epoch 4.
        if (counted.bytes == 0 || counted.epoch != epoch_) return;
        const bool was = held_locked();
        outstanding_ -= std::min(outstanding_, counted.bytes);
        // Only the step from held to open ends a hold. With a limit of 100 and 120 outstanding,
        // taking off 10 leaves 110, still held; taking off 30 leaves 90 and opens the window.
        opened = was && !held_locked();
        if (opened) released_at_ = clock_.steady_now();
        ++changes_;
    }
    changed_.notify_one();
    if (opened) opened_.notify_one();
}

void FlowWindow::acknowledged(PageId page, std::size_t bytes) {
    // 0 is the value of viewer_ that means no viewer, so it cannot be bound as one.
    if (page == 0) return;
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        if (viewer_ == 0) {
            // A page that writes the stream's output shows it. Bound now, the count goes on: the
            // output emitted while a watch() was waiting for its page is this page's.
            viewer_ = page;
            watched_ = true;
        } else if (viewer_ != page) {
            return;
        }
        const bool was = held_locked();
        // Clamped, as the count is unsigned: 60 acknowledged with 40 outstanding leaves 0.
        outstanding_ -= std::min(outstanding_, bytes);
        opened = was && !held_locked();
        if (opened) released_at_ = clock_.steady_now();
        // Counted even when no hold ended, since any progress of the page makes gathered output
        // due.
        ++changes_;
    }
    changed_.notify_one();
    if (opened) opened_.notify_one();
}

void FlowWindow::watch(PageId page) {
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        const bool was = held_locked();
        restart_locked(page, true);
        opened = was && !held_locked();
        if (opened) released_at_ = clock_.steady_now();
    }
    changed_.notify_one();
    if (opened) opened_.notify_one();
}

void FlowWindow::unwatch() {
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        const bool was = held_locked();
        restart_locked(0, false);
        // Unlike after watch(), no second test is needed: an unwatched window is not held,
        // whatever its limit.
        opened = was;
        if (opened) released_at_ = clock_.steady_now();
    }
    changed_.notify_one();
    if (opened) opened_.notify_one();
}

void FlowWindow::page_gone(PageId page) {
    if (page == 0) return;
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        if (viewer_ != page) return;
        const bool was = held_locked();
        restart_locked(0, false);
        opened = was;
        if (opened) released_at_ = clock_.steady_now();
    }
    changed_.notify_one();
    if (opened) opened_.notify_one();
}

void FlowWindow::close() {
    bool was = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // Read before closed_ is set, because held_locked() is false from then on and the end of
        // the hold would get no time.
        was = held_locked();
        closed_ = true;
        if (was) released_at_ = clock_.steady_now();
        ++changes_;
    }
    // Always wake: a reader may be about to wait.
    changed_.notify_one();
    opened_.notify_one();
}

bool FlowWindow::held() const {
    std::lock_guard lock(mutex_);
    return held_locked();
}

bool FlowWindow::behind(std::size_t by) const {
    std::lock_guard lock(mutex_);
    // Raised to at least 1, so that behind(0) is false when nothing is outstanding.
    return !closed_ && options_.mode == FlowMode::Window && watched_ &&
           outstanding_ >= std::max<std::size_t>(by, 1);
}

std::size_t FlowWindow::room() const {
    std::lock_guard lock(mutex_);
    if (closed_ || options_.mode != FlowMode::Window || !watched_) return static_cast<std::size_t>(-1);
    // The count can pass the limit, since emitted() does not refuse bytes: limit 100 with 120
    // outstanding gives 0 rather than a wrapped difference.
    return options_.limit > outstanding_ ? options_.limit - outstanding_ : 0;
}

std::uint64_t FlowWindow::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

bool FlowWindow::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::chrono::steady_clock::time_point FlowWindow::released_at() const {
    std::lock_guard lock(mutex_);
    return released_at_;
}

FlowSnapshot FlowWindow::snapshot() const {
    std::lock_guard lock(mutex_);
    return FlowSnapshot{outstanding_, viewer_, watched_, held_locked(), closed_};
}

boost::asio::awaitable<void> FlowWindow::wait_open() {
    // The notification keeps one permit, so an acknowledgement between the test and the wait
    // is not lost.
    while (held()) co_await opened_.notified();
}

boost::asio::awaitable<void> FlowWindow::wait_changed(std::uint64_t seen) {
    // As in wait_open(): the permit keeps a change between the test and the wait.
    while (changes() == seen) {
        const bool notified = co_await changed_.notified_unless_cancelled();
        if (!notified) co_return;
    }
}

bool FlowWindow::held_locked() const {
    // Reaching the limit exactly already holds, which matches room() being 0 at that point.
    return !closed_ && options_.mode == FlowMode::Window && watched_ && outstanding_ >= options_.limit;
}

void FlowWindow::restart_locked(PageId viewer, bool watched) {
    viewer_ = viewer;
    watched_ = watched;
    outstanding_ = 0;
    // Emits counted before this restart are now stale for withdraw().
    ++epoch_;
    ++changes_;
}

}  // namespace quorv::stream
