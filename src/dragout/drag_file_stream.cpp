#include "dragout/drag_file_stream.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

namespace quorv::dragout {

DragFileStream::~DragFileStream() {
    if (queue_) queue_->reader_gone();
}

Result<std::size_t> DragFileStream::read(std::span<char> buffer) {
    std::lock_guard lock(mutex_);
    std::size_t copied = 0;
    while (copied < buffer.size()) {
        if (rest_at_ == rest_.size()) {
            if (end_) break;
            auto next = queue_->receive();
            if (auto* end = std::get_if<Status>(&next)) {
                end_ = std::move(*end);
                break;
            }
            rest_ = std::move(std::get<std::string>(next));
            rest_at_ = 0;
            continue;
        }
        const std::size_t n = std::min(buffer.size() - copied, rest_.size() - rest_at_);
        std::memcpy(buffer.data() + copied, rest_.data() + rest_at_, n);
        rest_at_ += n;
        copied += n;
    }
    position_ += copied;
    if (copied == 0 && end_ && !*end_) return end_->error();
    return copied;
}

std::uint64_t DragFileStream::position() const {
    return position_.load();
}

}  // namespace quorv::dragout
