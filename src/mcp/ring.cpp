/*
 * Keeps the newest bytes of a stream in a vector that first grows at its end and, once full, is
 * overwritten in a circle from head_. Reading puts the two parts back in order.
 */
#include "mcp/ring.hpp"

#include <algorithm>
#include <cstring>

namespace quorv::mcp {

void OutputRing::append(std::string_view bytes) {
    appended_ += bytes.size();
    if (bytes.size() >= kRingBytes) {
        buffer_.assign(bytes.end() - static_cast<std::ptrdiff_t>(kRingBytes), bytes.end());
        head_ = 0;
        size_ = kRingBytes;
        return;
    }
    if (size_ + bytes.size() <= kRingBytes && head_ == 0) {
        // Not yet full: the buffer grows at its end.
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        size_ += bytes.size();
        return;
    }
    if (buffer_.size() < kRingBytes) {
        // Filling the rest, then wrapping.
        const std::size_t room = kRingBytes - buffer_.size();
        // Only an append that overflows gets here, so room is smaller than the input: with 65,530
        // bytes held and 10 given, 6 fill the buffer and 4 overwrite its start.
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(room));
        bytes.remove_prefix(room);
        size_ = kRingBytes;
        head_ = 0;
    }
    // Full: overwrite from the oldest byte on.
    while (!bytes.empty()) {
        const std::size_t run = std::min(bytes.size(), kRingBytes - head_);
        std::memcpy(buffer_.data() + head_, bytes.data(), run);
        head_ = (head_ + run) % kRingBytes;
        bytes.remove_prefix(run);
    }
}

std::string OutputRing::text() const {
    std::string out;
    out.reserve(size_);
    // A head of 0 means the bytes already lie in order.
    if (size_ < kRingBytes || head_ == 0) {
        out.append(buffer_.data(), size_);
        return out;
    }
    out.append(buffer_.data() + head_, kRingBytes - head_);
    out.append(buffer_.data(), head_);
    return out;
}

}  // namespace quorv::mcp
