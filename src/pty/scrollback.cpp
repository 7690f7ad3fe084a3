/*
 * Passes output pieces to the sink in push order, through a locked queue that at most one posted
 * drain() empties at a time.
 */
#include "pty/scrollback.hpp"

#include <boost/asio/post.hpp>

#include <exception>
#include <utility>

namespace quorv::pty {

std::shared_ptr<ScrollbackQueue> ScrollbackQueue::create(boost::asio::any_io_executor executor,
                                                         std::string id, ScrollbackSink sink) {
    return std::make_shared<ScrollbackQueue>(std::move(executor), std::move(id), std::move(sink));
}

ScrollbackQueue::ScrollbackQueue(boost::asio::any_io_executor executor, std::string id, ScrollbackSink sink)
    : executor_(std::move(executor)), id_(std::move(id)), sink_(std::move(sink)) {}

void ScrollbackQueue::push(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(text);
        // Three pushes before the drain runs post one task, which takes all three pieces.
        if (draining_) return;
        draining_ = true;
    }
    // The captured pointer keeps the queue alive until drained; shared_from_this() needs a
    // shared_ptr owner, as create() gives.
    boost::asio::post(executor_, [self = shared_from_this()] { self->drain(); });
}

void ScrollbackQueue::drain() {
    for (;;) {
        std::string next;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                // Cleared under the lock that saw the queue empty, so a later push() posts a new
                // drain and no piece is stranded.
                draining_ = false;
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        try {
            sink_(id_, std::move(next));
        } catch (const std::exception&) {
            // The scrollback is a copy for the assistant: a failing sink loses that piece only.
        }
    }
}

}  // namespace quorv::pty
