#include "dragout/chunk_queue.hpp"

#include <utility>

namespace quorv::dragout {

boost::asio::awaitable<bool> ChunkQueue::send(std::string chunk) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reader_gone_) co_return false;
            if (chunks_.size() < capacity_) {
                chunks_.push_back(std::move(chunk));
                arrived_.notify_one();
                co_return true;
            }
        }
        // A reader that takes a chunk (or leaves) after the check above stores a permit, so this
        // wait cannot miss it.
        co_await room_.notified();
    }
}

void ChunkQueue::finish(Status end) {
    std::lock_guard lock(mutex_);
    if (end_) return;
    end_ = std::move(end);
    arrived_.notify_all();
}

std::variant<std::string, Status> ChunkQueue::receive() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !chunks_.empty() || end_.has_value(); });
    if (!chunks_.empty()) {
        std::string chunk = std::move(chunks_.front());
        chunks_.pop_front();
        lock.unlock();
        room_.notify_one();
        return chunk;
    }
    return *end_;
}

void ChunkQueue::reader_gone() {
    {
        std::lock_guard lock(mutex_);
        reader_gone_ = true;
        chunks_.clear();
    }
    room_.notify_one();
}

bool ChunkQueue::reader_has_gone() const {
    std::lock_guard lock(mutex_);
    return reader_gone_;
}

ChunkSender::~ChunkSender() {
    if (queue_) queue_->finish(make_error("The transfer stopped before the end of the file."));
}

void ChunkSender::finish(Status end) {
    if (queue_) queue_->finish(std::move(end));
}

}  // namespace quorv::dragout
