// The pipe between the task that fetches one dragged file and whoever reads the file's contents:
// at most 64 decoded chunks wait in it. The sending side is a coroutine that waits (without
// holding a thread) while the pipe is full; the reading side is a thread of its own that blocks
// until a chunk or the end comes. The end says whether the file came complete or why it did not,
// so a reader never takes a broken transfer for a whole file.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "runtime/notify.hpp"

namespace quorv::dragout {

inline constexpr std::size_t kDragQueueChunks = 64;

class ChunkQueue {
  public:
    explicit ChunkQueue(std::size_t capacity = kDragQueueChunks) : capacity_(capacity < 1 ? 1 : capacity) {}

    // Sender: queues one chunk, waiting while the queue is full. False once the reader has gone.
    boost::asio::awaitable<bool> send(std::string chunk);
    // Sender: no more chunks; `end` is ok for a complete file, else the reason it is not. Only the
    // first end counts.
    void finish(Status end);

    // Reader: the next chunk, or the end once every chunk before it was taken. Blocks.
    std::variant<std::string, Status> receive();
    // Reader: nobody reads any more; the sender's next send fails and queued chunks are dropped.
    void reader_gone();

    bool reader_has_gone() const;

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    runtime::Notify room_;
    std::deque<std::string> chunks_;
    std::optional<Status> end_;
    bool reader_gone_ = false;
};

// The sending end as the fetching task holds it: dropping it without an end ends the file as
// broken ("the transfer stopped before the end of the file").
class ChunkSender {
  public:
    explicit ChunkSender(std::shared_ptr<ChunkQueue> queue) : queue_(std::move(queue)) {}
    ChunkSender(ChunkSender&&) noexcept = default;
    ChunkSender& operator=(ChunkSender&&) noexcept = default;
    ChunkSender(const ChunkSender&) = delete;
    ChunkSender& operator=(const ChunkSender&) = delete;
    ~ChunkSender();

    boost::asio::awaitable<bool> send(std::string chunk) { return queue_->send(std::move(chunk)); }
    void finish(Status end);

  private:
    std::shared_ptr<ChunkQueue> queue_;
};

}  // namespace quorv::dragout
