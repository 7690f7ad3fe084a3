// The contents of one dragged file as the reader of a drop sees them: reads fill the caller's
// buffer from the rest of the last chunk and then from further chunks of the pipe, waiting for
// them; a read that gives 0 bytes is the end of a complete file. A transfer that broke off ends
// the stream with its reason instead, so a short file is never handed on as whole. The position
// is the number of bytes handed out so far; the stream cannot seek. Dropping the stream tells the
// transfer that nobody reads any more. Reads may come from any thread, one at a time or not.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"
#include "dragout/chunk_queue.hpp"

namespace quorv::dragout {

class DragFileStream {
  public:
    DragFileStream(std::string name, std::uint64_t size, std::shared_ptr<ChunkQueue> queue)
        : name_(std::move(name)), size_(size), queue_(std::move(queue)) {}
    ~DragFileStream();
    DragFileStream(const DragFileStream&) = delete;
    DragFileStream& operator=(const DragFileStream&) = delete;

    // Copies up to buffer.size() bytes; fewer only at the end of the file or when the transfer
    // failed. An empty buffer reads nothing. Bytes read before a failure are given first; the
    // failure comes with the next read, and every read after it.
    Result<std::size_t> read(std::span<char> buffer);

    // Bytes handed out so far (a seek answers this and does not move).
    std::uint64_t position() const;
    // The whole name and the announced size.
    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }

  private:
    const std::string name_;
    const std::uint64_t size_;
    std::shared_ptr<ChunkQueue> queue_;
    mutable std::mutex mutex_;
    std::string rest_;
    std::size_t rest_at_ = 0;
    std::atomic<std::uint64_t> position_{0};  // read without the lock: a seek never waits for a read
    std::optional<Status> end_;
};

}  // namespace quorv::dragout
